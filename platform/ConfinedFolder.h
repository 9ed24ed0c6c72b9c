#pragma once
// A folder opened once, below which files are found, read, written, renamed and removed by walking each
// relative path from the folder's own handle one element at a time without following symbolic links. A
// link planted inside, or a folder swapped for a link between a check and the step, can then never lead
// outside: the walk stops at the link instead and says which element it was.

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

struct stat;

namespace platform {

class ConfinedFolder {
public:
    // Why a step did not happen: the system's error number and, when a symbolic link stood in the way,
    // that element (relative to the folder, "/" between elements).
    struct Failure {
        int error = 0;
        QString link;

        // Why, in words, for the step on `relative` (the path itself is not repeated).
        QString reason(const QString& relative) const;
    };

    explicit ConfinedFolder(const QString& root);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString& root() const { return m_root; }

    // A descriptor to read the file (the caller closes it), or -1. "/" and "\" separate elements; empty
    // elements, "." and ".." are refused (EINVAL).
    int openForReading(const QString& relative, Failure* failure = nullptr) const;
    // What opening for writing does to a file that is there.
    enum class Existing { Empty, Keep };
    // A descriptor to write the file, created if missing (and emptied unless asked to keep it), with the
    // folders on its way created as needed (the caller closes it), or -1. A link in the file's place is
    // refused like one on the way.
    int openForWriting(const QString& relative, Failure* failure = nullptr,
                       Existing existing = Existing::Empty) const;
    // The file's own status (a link's, never its target's).
    bool status(const QString& relative, struct stat& info, Failure* failure = nullptr) const;
    // The first element of the path, the last one included, that is a symbolic link; empty when there is
    // none (or the path stops existing before one).
    QString linkOnTheWay(const QString& relative) const;
    // Creates the folder and the ones on its way.
    bool makeFolders(const QString& relative, Failure* failure = nullptr) const;
    // Gives a file another name below the folder, replacing what had that name (a link in the target's
    // place is replaced, never followed).
    bool rename(const QString& from, const QString& to, Failure* failure = nullptr) const;
    // Gives a file a second name below the folder (a link is linked itself, never what it points to); the
    // second name must be free. False where the file system has no such names (EPERM, ENOTSUP, EXDEV).
    bool link(const QString& from, const QString& to, Failure* failure = nullptr) const;
    // Writes a small file whole: the bytes go to a temporary file beside it, reach the disk, then take the
    // name in one step. A link in its place is replaced, never followed.
    bool replaceFile(const QString& relative, const QByteArray& bytes, Failure* failure = nullptr) const;
    // Brings a file or a folder below this one ("" for this one) to the disk: its data, and for a folder the
    // names in it.
    bool syncToDisk(const QString& relative, Failure* failure = nullptr) const;
    // Removes a file, or a symbolic link itself (never what it points to). False when it is missing, is a
    // folder, or a folder on the way is missing or a link.
    bool removeFile(const QString& relative, Failure* failure = nullptr) const;
    // Removes a folder when it is empty (a link in its place is not a folder and stays).
    bool removeEmptyFolder(const QString& relative, Failure* failure = nullptr) const;
    // The names of the regular files directly inside a folder below this one ("" for this one; none when
    // the folder is a link).
    QStringList fileNames(const QString& relative) const;

private:
    // A handle on the folder that holds the path's last element, and that element; -1 when the way there
    // leaves the folder or does not exist (or, with makeFolders, cannot be created).
    int openParent(const QString& relative, QByteArray& leaf, Failure* failure,
                   bool makeFolders = false) const;
    int openFolder(const QString& relative) const;
    // A step from one path to another (rename, link) made on the handles of their folders, the target's
    // created as needed; the system's error is kept when it fails.
    bool betweenParents(const QString& from, const QString& to, Failure* failure,
                        const std::function<int(int, const char*, int, const char*)>& step) const;
    // The file opened in one call in which the system itself refuses a link anywhere on the way and any
    // way out of the folder; -1 when that fails for any reason (a kernel without the call among them): the
    // element by element walk then does the step or says why it cannot.
    int openBeneath(const QString& relative, int flags) const;

    QString m_root;
    int m_fd = -1;
};

// Writes every byte, going on after a short write as the system allows it. 0, or the system's error number
// for the write that could not go on (ENOSPC for a full disk, where a short write alone says nothing).
int writeWhole(int fd, const char* data, size_t size);

// Opens file on a descriptor the steps above gave, taking it over: it closes with the file, or at once when
// it cannot be taken. False then, and for -1.
bool adoptDescriptor(QFile& file, int fd, QIODevice::OpenMode mode);

} // namespace platform
