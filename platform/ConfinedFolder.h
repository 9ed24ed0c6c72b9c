#pragma once
// A folder opened once, below which files are found and removed by walking each relative path from the
// folder's own handle one element at a time without following symbolic links. A link planted inside, or a
// folder swapped for a link between a check and the removal, can then never lead outside: the walk stops
// at the link instead.

#include <QString>
#include <QStringList>

namespace platform {

class ConfinedFolder {
public:
    explicit ConfinedFolder(const QString& root);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Removes a file, or a symbolic link itself (never what it points to). False when it is missing, is a
    // folder, or a folder on the way is missing or a link. "/" and "\" separate elements; "." and ".." are
    // refused.
    bool removeFile(const QString& relative) const;
    // Removes a folder when it is empty.
    bool removeEmptyFolder(const QString& relative) const;
    // The names of the regular files directly inside a folder below this one ("" for this one; none when
    // the folder is a link).
    QStringList fileNames(const QString& relative) const;

private:
    // A handle on the folder that holds the path's last element, and that element; -1 when the way there
    // leaves the folder or does not exist.
    int openParent(const QString& relative, QByteArray& leaf) const;
    int openFolder(const QString& relative) const;

    int m_fd = -1;
};

} // namespace platform
