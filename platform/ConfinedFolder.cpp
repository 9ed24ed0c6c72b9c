/*
 * Confines file operations to a tree below a root folder opened once. Each operation reaches its
 * target through descriptors, element by element with O_NOFOLLOW, or in one openat2 call that the
 * kernel keeps below the root and free of links. A relative path is first split into elements, and
 * empty, ".", ".." or NUL-containing elements are rejected. openParent walks to the folder that
 * holds the last element, optionally creating folders, and returns a descriptor the caller must
 * close. A failure records an errno and, when a symbolic link stopped the walk, which prefix was
 * the link, so reason() can explain it.
 */
#include "platform/ConfinedFolder.h"

#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// O_NOFOLLOW makes a link at any step fail instead of being followed, and O_DIRECTORY makes a file
// in a folder's place fail.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFolderMode = 0777; // narrowed by the umask, as any program's folders are
constexpr mode_t kFileMode = 0666;

// The path's elements, or none when one of them could climb out or is empty.
std::optional<QStringList> elements(const QString& relative)
{
    QString normalized = relative;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = normalized.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(0)))
            return std::nullopt;
    }
    return parts;
}

bool isLink(int folder, const QByteArray& name)
{
    struct stat info {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Notes why a step on element `index` of `parts`, looked up in `folder`, failed with `error`.
void note(ConfinedFolder::Failure* failure, int error, int folder, const QStringList& parts, qsizetype index)
{
    if (failure == nullptr)
        return;
    failure->error = error;
    failure->link.clear();
    // Only these errors can come from a link in the way; for "data/maps/x.pak" with maps a link,
    // link becomes "data/maps".
    if ((error == ELOOP || error == ENOTDIR || error == EEXIST) &&
        isLink(folder, QFile::encodeName(parts[index])))
        failure->link = parts.mid(0, index + 1).join(QLatin1Char('/'));
}

// The same for the path's last element.
void noteLeaf(ConfinedFolder::Failure* failure, int error, int folder, const QString& relative)
{
    // Failure is recorded only when the path splits into valid elements.
    if (const auto parts = elements(relative); failure != nullptr && parts)
        note(failure, error, folder, *parts, parts->size() - 1);
}

void noteInvalid(ConfinedFolder::Failure* failure)
{
    if (failure != nullptr)
        *failure = {EINVAL, {}};
}

} // namespace

QString ConfinedFolder::Failure::reason(const QString& relative) const
{
    if (link.isEmpty())
        return systemErrorText(error);
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Says "it is" when the whole path is the link, otherwise names the prefix that is the link.
    const QString what = link == path ? QStringLiteral("it is") : QStringLiteral("\"%1\" is").arg(link);
    return what +
           QStringLiteral(" a symbolic link, which is never followed (it could lead outside the install "
                          "folder)");
}

ConfinedFolder::ConfinedFolder(const QString& root)
    : m_root(root), m_fd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

ConfinedFolder::~ConfinedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ConfinedFolder::openParent(const QString& relative, QByteArray& leaf, Failure* failure,
                               bool makeFolders) const
{
    const auto parts = elements(relative);
    if (!isOpen() || !parts) {
        noteInvalid(failure);
        return -1;
    }
    // The root descriptor is duplicated, so the loop can close each step's descriptor, the first
    // one included.
    int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    // Every element except the last must be a folder; the last is returned in `leaf` for the
    // caller's own *at call.
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts->size(); ++i) {
        const QByteArray name = QFile::encodeName((*parts)[i]);
        int next = ::openat(fd, name.constData(), kFolderFlags);
        // Another process creating the folder between the two calls gives EEXIST, which is
        // accepted; the second openat still refuses a link.
        if (next < 0 && errno == ENOENT && makeFolders &&
            (::mkdirat(fd, name.constData(), kFolderMode) == 0 || errno == EEXIST))
            next = ::openat(fd, name.constData(), kFolderFlags);
        // A failed step sets fd to -1, which ends the loop; the caller then sees -1.
        if (next < 0)
            note(failure, errno, fd, *parts, i);
        ::close(fd);
        fd = next;
    }
    leaf = QFile::encodeName(parts->back());
    return fd;
}

int ConfinedFolder::openFolder(const QString& relative) const
{
    // An empty path means the root itself, returned as a new descriptor the caller owns.
    if (relative.isEmpty())
        return isOpen() ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    QByteArray leaf;
    const int parent = openParent(relative, leaf, nullptr);
    if (parent < 0)
        return -1;
    const int fd = ::openat(parent, leaf.constData(), kFolderFlags);
    ::close(parent);
    return fd;
}

int ConfinedFolder::openBeneath(const QString& relative, int flags) const
{
    const auto parts = elements(relative);
    if (!isOpen() || !parts)
        return -1;
    const QByteArray path = QFile::encodeName(parts->join(QLatin1Char('/')));
    open_how how{};
    // RESOLVE_BENEATH refuses any path leaving the root, RESOLVE_NO_SYMLINKS refuses links
    // anywhere on the way, and O_NOFOLLOW covers the last element.
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // New files get 0666, narrowed by the umask.
    how.mode = (flags & O_CREAT) != 0 ? kFileMode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Returns -1 on any refusal, including a kernel without openat2, and then the callers fall
    // back to the element-by-element walk.
    return static_cast<int>(::syscall(SYS_openat2, m_fd, path.constData(), &how, sizeof how));
}

int ConfinedFolder::openForReading(const QString& relative, Failure* failure) const
{
    // The one-call open is tried first; when it fails, the walk repeats the open and records why
    // it failed.
    if (const int fd = openBeneath(relative, O_RDONLY); fd >= 0)
        return fd;
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure);
    if (parent < 0)
        return -1;
    const int fd = ::openat(parent, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        noteLeaf(failure, errno, parent, relative);
    ::close(parent);
    return fd;
}

int ConfinedFolder::openForWriting(const QString& relative, Failure* failure, Existing existing) const
{
    // Existing::Empty truncates an existing file; otherwise its contents are kept and writing
    // starts at the beginning.
    const int flags = O_WRONLY | O_CREAT | (existing == Existing::Empty ? O_TRUNC : 0);
    if (const int fd = openBeneath(relative, flags); fd >= 0)
        return fd;
    QByteArray leaf;
    // Writing creates missing parent folders, which reading never does.
    const int parent = openParent(relative, leaf, failure, true);
    if (parent < 0)
        return -1;
    const int fd = ::openat(parent, leaf.constData(), flags | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        noteLeaf(failure, errno, parent, relative);
    ::close(parent);
    return fd;
}

bool ConfinedFolder::status(const QString& relative, struct stat& info, Failure* failure) const
{
    // A link as the last element is opened itself, not followed.
    if (const int fd = openBeneath(relative, O_PATH); fd >= 0) {
        const bool found = ::fstat(fd, &info) == 0;
        ::close(fd);
        return found;
    }
    // The one-call open would have failed with another error on a link, so ENOENT means the path
    // is simply missing.
    if (errno == ENOENT) {
        // Missing without a link on the way, which the kernel would have refused before.
        if (failure != nullptr)
            *failure = {ENOENT, {}};
        return false;
    }
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure);
    if (parent < 0)
        return false;
    // lstat-style, so a link as the last element is reported as a link and not as its target.
    const bool found = ::fstatat(parent, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && failure != nullptr)
        *failure = {errno, {}};
    ::close(parent);
    return found;
}

QString ConfinedFolder::linkOnTheWay(const QString& relative) const
{
    Failure failure;
    struct stat info {};
    if (status(relative, info, &failure))
        return S_ISLNK(info.st_mode) ? elements(relative)->join(QLatin1Char('/')) : QString();
    // Empty unless a link stopped the lookup.
    return failure.link;
}

bool ConfinedFolder::makeFolders(const QString& relative, Failure* failure) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure, true);
    if (parent < 0)
        return false;
    // The parent walk has created every missing intermediate folder, so this creates only the last
    // one.
    bool made = ::mkdirat(parent, leaf.constData(), kFolderMode) == 0;
    if (!made && errno == EEXIST) {
        // Already there is fine, as long as it is a folder and not a link in its place.
        const int fd = ::openat(parent, leaf.constData(), kFolderFlags);
        made = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (!made)
        noteLeaf(failure, errno, parent, relative);
    ::close(parent);
    return made;
}

bool ConfinedFolder::rename(const QString& from, const QString& to, Failure* failure) const
{
    return betweenParents(from, to, failure,
                          [](int fromParent, const char* fromLeaf, int toParent, const char* toLeaf) {
                              return ::renameat(fromParent, fromLeaf, toParent, toLeaf);
                          });
}

bool ConfinedFolder::link(const QString& from, const QString& to, Failure* failure) const
{
    return betweenParents(from, to, failure,
                          [](int fromParent, const char* fromLeaf, int toParent, const char* toLeaf) {
                              return ::linkat(fromParent, fromLeaf, toParent, toLeaf, 0);
                          });
}

bool ConfinedFolder::betweenParents(const QString& from, const QString& to, Failure* failure,
                                    const std::function<int(int, const char*, int, const char*)>& step) const
{
    QByteArray fromLeaf;
    QByteArray toLeaf;
    // Only the destination's parent folders are created; a missing source parent fails.
    const int fromParent = openParent(from, fromLeaf, failure);
    if (fromParent < 0)
        return false;
    const int toParent = openParent(to, toLeaf, failure, true);
    bool done = false;
    if (toParent >= 0) {
        done = step(fromParent, fromLeaf.constData(), toParent, toLeaf.constData()) == 0;
        // Only the operation's errno is recorded, without a link name.
        if (!done && failure != nullptr)
            *failure = {errno, {}};
        ::close(toParent);
    }
    ::close(fromParent);
    return done;
}

bool ConfinedFolder::replaceFile(const QString& relative, const QByteArray& bytes, Failure* failure) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure, true);
    if (parent < 0)
        return false;
    // A fixed name, so that a run killed half way leaves nothing the next one does not clear.
    const QByteArray temporary = leaf + ".vs-new";
    ::unlinkat(parent, temporary.constData(), 0);
    // O_EXCL with O_NOFOLLOW fails if anything, a link included, reappeared at the temporary name
    // after the unlink.
    const int fd = ::openat(parent, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    // writeWhole returns 0 or an errno, so one `error` variable carries the first failure of open,
    // write, fsync or rename.
    int error = fd < 0 ? errno : writeWhole(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (fd >= 0)
        ::close(fd);
    if (error == 0 && ::renameat(parent, temporary.constData(), parent, leaf.constData()) != 0)
        error = errno;
    if (error != 0) {
        if (failure != nullptr)
            *failure = {error, {}};
        ::unlinkat(parent, temporary.constData(), 0);
    }
    const bool written = error == 0;
    ::close(parent);
    return written;
}

bool ConfinedFolder::syncToDisk(const QString& relative, Failure* failure) const
{
    // An empty path syncs the root folder itself.
    const int fd = relative.isEmpty() ? openFolder(relative) : openForReading(relative, failure);
    if (fd < 0) {
        // openFolder records no failure, so errno from the failed call is used; a failure already
        // recorded is kept.
        if (failure != nullptr && failure->error == 0)
            *failure = {errno, {}};
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced && failure != nullptr)
        *failure = {errno, {}};
    ::close(fd);
    return synced;
}

bool ConfinedFolder::removeFile(const QString& relative, Failure* failure) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure);
    if (parent < 0)
        return false;
    struct stat info {};
    int error = 0;
    if (::fstatat(parent, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (::unlinkat(parent, leaf.constData(), 0) != 0)
        error = errno;
    if (error != 0 && failure != nullptr)
        *failure = {error, {}};
    const bool removed = error == 0;
    ::close(parent);
    return removed;
}

bool ConfinedFolder::removeEmptyFolder(const QString& relative, Failure* failure) const
{
    QByteArray leaf;
    const int parent = openParent(relative, leaf, failure);
    if (parent < 0)
        return false;
    // A link in the folder's place is not a folder: unlinkat with AT_REMOVEDIR refuses it.
    const bool removed = ::unlinkat(parent, leaf.constData(), AT_REMOVEDIR) == 0;
    if (!removed)
        noteLeaf(failure, errno, parent, relative);
    ::close(parent);
    return removed;
}

QStringList ConfinedFolder::fileNames(const QString& relative) const
{
    const int fd = openFolder(relative);
    // An unopenable folder gives an empty list, the same as an empty folder.
    if (fd < 0)
        return {};
    QStringList names;
    // On success the DIR owns fd and closedir closes it; on failure fd must still be closed here.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        // lstat-style, so links, folders (and so "." and "..") and other non-regular entries are
        // left out.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

int writeWhole(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // An interrupted write is retried without losing progress.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes returns EIO instead of looping forever; short writes continue from
        // where they stopped.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

bool adoptDescriptor(QFile& file, int fd, QIODevice::OpenMode mode)
{
    if (fd < 0)
        return false;
    // On success the QFile owns the descriptor and closes it; on failure it is closed here, so the
    // descriptor never leaks.
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

} // namespace platform
