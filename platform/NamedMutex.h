#pragma once
// Stand-in for a Windows named mutex (CreateMutex / OpenMutex / CloseHandle).
//
// What the launcher and its helper rely on: creating the mutex tells whether another process already
// holds it; the name stays "existing" while any process holds a handle, and it disappears when the last
// holder closes it, exits or crashes.
//
// Linux: a lock file per name in the user's runtime folder. Every holder keeps a shared flock() on it;
// the kernel drops the lock when the holder's descriptor is closed, which also happens when the process
// dies. "Already existed" means another descriptor holds the lock. A short exclusive lock on a
// companion guard file makes the test-and-hold step atomic between processes.

#include <QString>

namespace platform {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // CreateMutex: takes a handle on the name. Returns false only when no handle could be taken; failure()
    // then says why.
    bool create(const QString& name);
    // Why the last create() took no handle, in words (the folder or file and the system's reason).
    const QString& failure() const { return m_failure; }
    // GetLastError() == ERROR_ALREADY_EXISTS right after create().
    bool alreadyExisted() const { return m_alreadyExisted; }
    bool isHeld() const { return m_fd >= 0; }
    // CloseHandle.
    void close();
    // Keeps the handle open in a program this process becomes by exec, so that it goes on holding the name.
    bool keepAcrossExec();

    // OpenMutex used as a probe: does any process hold this name now?
    static bool exists(const QString& name);
    // Where the lock files live: $VS_MUTEX_DIR, else $XDG_RUNTIME_DIR/vessaria, else /tmp/vessaria-<uid>.
    // The folder must be the user's own: a lock in a folder another user owns (planted in /tmp, say) is
    // one that user can take away.
    static QString lockFolder();

private:
    int m_fd = -1;
    bool m_alreadyExisted = false;
    QString m_failure;
};

} // namespace platform
