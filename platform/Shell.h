#pragma once
// Stand-ins for ShellExecute("open") and CreateProcess.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Opens an http:// or https:// address in the user's browser (xdg-open). Any other scheme is refused,
// so a page cannot make the launcher open local files or programs through this path.
bool openUrlInBrowser(const QString& url);

// ShellExecute "open" of a local file with the program the desktop associates with it.
bool shellOpenFile(const QString& path);

struct ProcessLaunch {
    QString program;                        // absolute path, or a name looked up in PATH
    QStringList arguments;                  // passed as they are: no shell ever parses them
    QString workingFolder;                  // empty: the caller's
    std::optional<QStringList> environment; // "NAME=value" entries; empty optional: the caller's
};

// CreateProcess of a detached process that outlives the caller. Returns its process id.
std::optional<qint64> startDetachedProcess(const ProcessLaunch& launch);

} // namespace platform
