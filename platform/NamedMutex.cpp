#include "platform/NamedMutex.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

QString lockPath(const QString& name, const char* suffix)
{
    // The name comes from the program, but keep it a plain file name whatever it holds.
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return NamedMutex::lockFolder() + QLatin1Char('/') + safe + QLatin1String(suffix);
}

int openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// Serialises the "is anybody holding it?" test with taking the hold, across processes.
class GuardLock {
public:
    explicit GuardLock(const QString& name) : m_fd(openLockFile(lockPath(name, ".guard")))
    {
        if (m_fd >= 0) {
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

bool heldByAnother(int fd)
{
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
    GuardLock guard(name);
    const int fd = openLockFile(lockPath(name, ".lock"));
    if (fd < 0)
        return false;
    m_alreadyExisted = heldByAnother(fd);
    // Our exclusive test lock (if we got it) becomes a shared hold so that later holders can join.
    if (::flock(fd, LOCK_SH) != 0) {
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
