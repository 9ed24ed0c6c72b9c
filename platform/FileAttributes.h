#pragma once
// Stand-in for SetFileAttributes with FILE_ATTRIBUTE_HIDDEN / FILE_ATTRIBUTE_NORMAL.
//
// Linux has no hidden attribute on a file that keeps its name. "Hidden" is recorded as the extended
// attribute "user.hidden" = "1" (the marker some file managers honour); "normal" removes it. Neither
// touches permissions or the name, so a hidden file stays readable and writable for the launcher.
// On a file system without user extended attributes both calls report false and change nothing.

#include <QString>

namespace platform {

bool setFileHidden(const QString& path, bool hidden);
bool isFileHidden(const QString& path);

} // namespace platform
