#include "platform/ConfinedFolder.h"

#include <QFile>

#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The path's elements, or none when one of them could climb out or is empty.
std::optional<QList<QByteArray>> elements(const QString& relative)
{
    QString normalized = relative;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QList<QByteArray> parts;
    for (const QString& part : normalized.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(0)))
            return std::nullopt;
        parts.append(QFile::encodeName(part));
    }
    return parts;
}

} // namespace

ConfinedFolder::ConfinedFolder(const QString& root)
    : m_fd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

ConfinedFolder::~ConfinedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ConfinedFolder::openParent(const QString& relative, QByteArray& leaf) const
{
    const auto parts = elements(relative);
    if (!isOpen() || !parts)
        return -1;
    int fd = ::dup(m_fd);
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts->size(); ++i) {
        const int next = ::openat(fd, (*parts)[i].constData(), kFolderFlags);
        ::close(fd);
        fd = next;
    }
    leaf = parts->back();
    return fd;
}

int ConfinedFolder::openFolder(const QString& relative) const
{
    if (relative.isEmpty())
        return isOpen() ? ::dup(m_fd) : -1;
    QByteArray leaf;
    const int parent = openParent(relative, leaf);
    if (parent < 0)
        return -1;
    const int fd = ::openat(parent, leaf.constData(), kFolderFlags);
    ::close(parent);
    return fd;
}

bool ConfinedFolder::removeFile(const QString& relative) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf);
    if (parent < 0)
        return false;
    struct stat info {};
    const bool removed = ::fstatat(parent, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         !S_ISDIR(info.st_mode) && ::unlinkat(parent, leaf.constData(), 0) == 0;
    ::close(parent);
    return removed;
}

bool ConfinedFolder::removeEmptyFolder(const QString& relative) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf);
    if (parent < 0)
        return false;
    // A link in the folder's place is not a folder: unlinkat with AT_REMOVEDIR refuses it.
    const bool removed = ::unlinkat(parent, leaf.constData(), AT_REMOVEDIR) == 0;
    ::close(parent);
    return removed;
}

QStringList ConfinedFolder::fileNames(const QString& relative) const
{
    const int fd = openFolder(relative);
    if (fd < 0)
        return {};
    QStringList names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

} // namespace platform
