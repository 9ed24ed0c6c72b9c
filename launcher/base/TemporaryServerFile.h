#pragma once
// Server files (State.ini, Config.ini, the service files) are fetched beside the game under a name made of
// the tick count ("%05d") and deleted once read. A game may ship files with such names too, so the
// launcher keeps the names it has given out in a list of its own in the install folder
// ("temporary.lst"): a run cut off between the fetch and the deletion leaves its file on that list, and
// the next run deletes what is listed there, never a file only because of its name.

#include <QString>

class TemporaryServerFile {
public:
    // Takes a name (one no other fetch of this run holds) and puts it on the list of the install folder.
    explicit TemporaryServerFile(const QString& installFolder);
    // Deletes the file and takes its name off the list.
    ~TemporaryServerFile();
    TemporaryServerFile(const TemporaryServerFile&) = delete;
    TemporaryServerFile& operator=(const TemporaryServerFile&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_folder;
    QString m_name;
    QString m_path;
};

// Deletes the listed files that earlier runs left in the install folder, and the list.
void RemoveLeftoverServerFiles(const QString& installFolder);

// The list's name in the install folder (a file of the launcher's own, which the uninstall removes).
constexpr const char* kTemporaryServerFileList = "temporary.lst";
