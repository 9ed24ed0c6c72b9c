#pragma once
// Processes as /proc shows them, for tests that look for what a program left running.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// A process; the start time tells a reused id from the process itself.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    QByteArray state;
    QByteArray startTime;
    QByteArray name; // as the process calls itself (it may rename itself)
    QString program; // the file name of the program it runs
};

std::optional<ProcessEntry> ReadProcess(pid_t pid);
// Every process below the given one.
QList<ProcessEntry> Descendants(pid_t root);
// Still running: there, the same process, and not a zombie waiting for its new parent to reap it.
bool StillRunning(const ProcessEntry& process);

// What a holder program (tests/support: fixture_holder, program_holder) had started and what of it was left
// running 10 s after it was killed with SIGKILL, as a time-out or a crash ends a test program. What was left
// is killed then, so that nothing outlives the test.
struct KilledHolder {
    QString error; // the holder never said "ready"
    QStringList started;
    QStringList left;
};
KilledHolder KillHolderAndLook(const QString& holder, const QStringList& arguments, int readyTimeoutMs);
