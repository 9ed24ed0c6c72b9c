/*
 * Provides a cross-process named lock made of files in a per-user lock folder and held with flock.
 * create first takes the name's ".guard" lock. It then opens or creates the ".lock" file and tries
 * an exclusive lock without waiting, to learn whether another process holds it. Finally it keeps a
 * shared lock, so several holders can coexist and each sees the earlier ones. exists runs the same
 * test under the guard but keeps nothing. A hold ends when its descriptor closes, including at
 * process exit, and keepAcrossExec lets it survive an exec.
 */
#include "platform/NamedMutex.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString lockPath(const QString& name, const char* suffix)
{
    // The name comes from the program, but keep it a plain file name whatever it holds.
    QString safe = name;
    // Slashes are replaced so the lock stays inside the folder; "a/b" becomes "a_b.lock".
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return NamedMutex::lockFolder() + QLatin1Char('/') + safe + QLatin1String(suffix);
}

int openLockFile(const QString& path)
{
    // O_CLOEXEC means a program started by exec does not inherit the hold unless keepAcrossExec
    // clears the flag. Mode 0600 limits the file to its owner.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Serialises the "is anybody holding it?" test with taking the hold, across processes.
class GuardLock {
public:
    explicit GuardLock(const QString& name) : m_fd(openLockFile(lockPath(name, ".guard")))
    {
        if (m_fd >= 0) {
            // Waits until no other process holds the guard, retrying when a signal interrupts the
            // wait.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~GuardLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

private:
    int m_fd;
};

// Why the lock folder cannot hold this user's locks; empty when it can.
QString unusableFolder(const QString& folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return errno == ENOENT
                   ? QStringLiteral("%1: the folder does not exist and cannot be created").arg(folder)
                   : QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1: not a folder").arg(folder);
    // lstat makes a symbolic link in the folder's place count as not a folder. The folder must
    // also belong to the effective user.
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1: the folder belongs to another user (uid %2)").arg(folder).arg(info.st_uid);
    return {};
}

bool heldByAnother(int fd)
{
    // Getting the exclusive lock proves nobody else holds any flock on the file. Only EWOULDBLOCK
    // counts as held; any other error reads as free.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return false;
    return errno == EWOULDBLOCK;
}

} // namespace

QString NamedMutex::lockFolder()
{
    QString folder = qEnvironmentVariable("VS_MUTEX_DIR");
    if (folder.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        folder =
            runtime.isEmpty() ? QStringLiteral("/tmp/vessaria-%1").arg(::getuid()) : runtime + "/vessaria";
    }
    QDir().mkpath(folder);
    return folder;
}

NamedMutex::~NamedMutex()
{
    close();
}

bool NamedMutex::create(const QString& name)
{
    close();
    m_failure = unusableFolder(lockFolder());
    if (!m_failure.isEmpty())
        return false;
    GuardLock guard(name);
    const QString path = lockPath(name, ".lock");
    const int fd = openLockFile(path);
    if (fd < 0) {
        m_failure = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_alreadyExisted = heldByAnother(fd);
    // Our exclusive test lock (if we got it) becomes a shared hold so that later holders can join.
    if (::flock(fd, LOCK_SH) != 0) {
        m_failure = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedMutex::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_alreadyExisted = false;
}

bool NamedMutex::keepAcrossExec()
{
    if (m_fd < 0)
        return false;
    const int flags = ::fcntl(m_fd, F_GETFD);
    return flags >= 0 && ::fcntl(m_fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

bool NamedMutex::exists(const QString& name)
{
    GuardLock guard(name);
    const int fd = openLockFile(lockPath(name, ".lock"));
    if (fd < 0)
        return false;
    const bool held = heldByAnother(fd);
    ::close(fd);
    return held;
}

} // namespace platform
