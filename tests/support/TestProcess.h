#pragma once
// Processes that a test starts end with the test program, however it ends.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// Ties the process that `process` starts next to this program, so that a test killed on a time-out or
// crashing leaves nothing running: the system sends the process SIGTERM when the thread that starts it
// ends, and, where this program may make one (root, a unified control-group hierarchy), the process and
// everything it starts in turn, however detached (a new session, a double fork), live in a control group
// made for this program, which a guard process empties and removes once this program has ended, however it
// ended. Call before start(), on a thread that lives as long as the process should (the test's main thread).
// alsoInChild runs in the child before the program starts; it may only make system calls.
void EndWithTestProgram(QProcess& process, std::function<void()> alsoInChild = {});

// What the shim of fs_fault_shim.cpp (the library at shimPath, preloaded) is told to do: its variables
// and their values (say fs_fault_shim.cpp). No variable with a name: the program runs without the shim.
struct FileFault {
    QString shimPath;
    QList<QPair<QString, QString>> settings;
};

// How a program ended: its exit code, -1 when it was killed, -2 when it did not end in time (it is killed
// then), and what it wrote to stderr.
struct ProgramEnd {
    int exitCode = -1;
    QByteArray errors;
};

// Runs a program tied to this one (above) with the fault, waiting up to timeoutMs for its end.
ProgramEnd RunToEnd(const QString& program, const QStringList& arguments, const FileFault& fault,
                    int timeoutMs);

// Runs a program with the shim killing it just before its point-th change, where a counting run of the
// same work made `counted` changes; prepare() sets up the work before each run. A download writes what
// the network hands it at a time, so another run may make fewer changes: a run that ended before its point
// is run again with the point as far from that run's end as it was from the counting run's, so that the
// last steps are reached however the bytes came.
ProgramEnd RunKilledBeforeChange(const QString& program, const QStringList& arguments,
                                 const QString& shimPath, qint64 point, qint64 counted, int timeoutMs,
                                 const std::function<void()>& prepare);
