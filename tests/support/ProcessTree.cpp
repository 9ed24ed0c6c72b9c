/*
 * Reads processes from /proc to find what a holder program leaves running after it is killed.
 * ReadProcess parses one stat file, and Descendants reads every process once, then follows parent
 * links down from a root. StillRunning compares start time and state to tell the same live process
 * from a reused id or a zombie. KillHolderAndLook starts a holder, waits for "ready", records its
 * descendants, kills it with SIGKILL, waits up to 10 s for them to end and kills any that remain.
 */
#include "ProcessTree.h"

#include "TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

std::optional<ProcessEntry> ReadProcess(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has already gone gives nullopt.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and brackets, so the fields start after the last
    // ')'.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // Skipping ") " leaves the state at fields[0], the parent at fields[1] and the start time at
    // fields[19]. For "42 (a b) S 1 …" this gives state "S" and parent 1.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    const qsizetype nameStart = stat.indexOf('(');
    return ProcessEntry{pid,
                        fields[1].toInt(),
                        fields[0],
                        fields[19],
                        stat.mid(nameStart + 1, nameEnd - nameStart - 1),
                        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName()};
}

// The root itself is not included. Processes started after the /proc snapshot are missed.
QList<ProcessEntry> Descendants(pid_t root)
{
    QList<ProcessEntry> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = name.toInt(&isNumber);
        if (isNumber)
            if (const auto entry = ReadProcess(pid))
                all << *entry;
    }
    QList<ProcessEntry> below;
    QList<pid_t> parents{root};
    // Breadth-first: each found child is queued as a parent in turn, so grandchildren are found at
    // any depth.
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeFirst();
        for (const ProcessEntry& entry : all) {
            if (entry.parent == parent) {
                below << entry;
                parents << entry.pid;
            }
        }
    }
    return below;
}

bool StillRunning(const ProcessEntry& process)
{
    const auto now = ReadProcess(process.pid);
    // A gone process, a different start time (a reused id) or state "Z" all count as ended.
    return now && now->startTime == process.startTime && now->state != "Z";
}

namespace {

QString Named(const ProcessEntry& process)
{
    return QStringLiteral("%1 (%2, %3)")
        .arg(QString::fromLocal8Bit(process.name), process.program)
        .arg(process.pid);
}

} // namespace

KilledHolder KillHolderAndLook(const QString& holder, const QStringList& arguments, int readyTimeoutMs)
{
    KilledHolder result;
    QProcess process;
    // Should the test itself be killed, the holder goes too.
    EndWithTestProgram(process);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(holder, arguments);
    const bool answered = process.waitForReadyRead(readyTimeoutMs);
    const QByteArray line = process.readLine().trimmed();
    // The error text tells a holder still running with other output from one that already ended,
    // giving its exit code and how it ended.
    if (!answered || line != "ready") {
        result.error =
            QStringLiteral("the holder did not come up: %1 (%2)")
                .arg(arguments.join(' '),
                     process.state() == QProcess::Running
                         ? QStringLiteral("it said \"%1\"").arg(QString::fromLocal8Bit(line))
                         : QStringLiteral("it ended with %1, %2")
                               .arg(process.exitCode())
                               .arg(process.exitStatus() == QProcess::CrashExit ? "a crash" : "an exit"));
        return result;
    }
    // Descendants must be read before the kill: once the holder dies, its children get a new
    // parent and no longer appear below it.
    QList<ProcessEntry> left = Descendants(static_cast<pid_t>(process.processId()));
    for (const ProcessEntry& started : left)
        result.started << Named(started);

    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(5000);
    // Polls every 20 ms for up to 10 s, dropping each entry that has ended.
    for (QDeadlineTimer deadline(10000); !left.isEmpty() && !deadline.hasExpired(); QThread::msleep(20))
        left.removeIf([](const ProcessEntry& entry) { return !StillRunning(entry); });
    // Whatever remains is reported and then killed, so that nothing outlives the test.
    for (const ProcessEntry& entry : left) {
        result.left << Named(entry);
        ::kill(entry.pid, SIGKILL);
    }
    return result;
}
