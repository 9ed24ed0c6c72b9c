#include "platform/FileAttributes.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace platform {

namespace {
constexpr const char* kHiddenAttribute = "user.hidden";
}

// The mark belongs to the file itself: a symbolic link in its place is never followed (the system keeps
// no user mark on a link, so marking one fails).
bool setFileHidden(const QString& path, bool hidden)
{
    const QByteArray native = QFile::encodeName(path);
    if (hidden)
        return ::lsetxattr(native.constData(), kHiddenAttribute, "1", 1, 0) == 0;
    return ::lremovexattr(native.constData(), kHiddenAttribute) == 0 || errno == ENODATA;
}

bool isFileHidden(const QString& path)
{
    char value = 0;
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), kHiddenAttribute, &value, 1);
    return n == 1 && value == '1';
}

} // namespace platform
