// A test program that is killed (a time-out, a crash) must not leave the servers of its fixtures running:
// they would hold ports, files and CPU for the rest of the run and for the next one.

#include "DesktopServers.h"
#include "TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace {

// A process as /proc shows it; the start time tells a reused id from the process itself.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    QByteArray state;
    QByteArray startTime;
    QByteArray name;
};

std::optional<ProcessEntry> ReadProcess(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and brackets, so the fields start after the last
    // ')'.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    const qsizetype nameStart = stat.indexOf('(');
    return ProcessEntry{pid, fields[1].toInt(), fields[0], fields[19],
                        stat.mid(nameStart + 1, nameEnd - nameStart - 1)};
}

// Every process below the given one, children first found first.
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

// Still running: there, the same process, and not a zombie waiting for its new parent to reap it.
bool StillRunning(const ProcessEntry& process)
{
    const auto now = ReadProcess(process.pid);
    return now && now->startTime == process.startTime && now->state != "Z";
}

} // namespace

TEST(FixtureProcesses, ServersEndWhenTheTestProgramIsKilled)
{
    const char* const servers[] = {"nginx",      "fault-server", "login-service",
                                   "time-check", "x-display",    "session-bus"};
    for (const char* server : servers) {
        SCOPED_TRACE(server);
        QProcess holder;
        // Should this test itself be killed, the holder goes too.
        EndWithTestProgram(holder);
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QStringLiteral(VS_FIXTURE_HOLDER),
                     {QString::fromLatin1(server), QStringLiteral(VS_TIMECHECK_SERVER)});
        ASSERT_TRUE(holder.waitForReadyRead(30000)) << "the server did not come up";
        ASSERT_EQ(holder.readLine().trimmed(), "ready");
        const QList<ProcessEntry> started = Descendants(static_cast<pid_t>(holder.processId()));
        ASSERT_FALSE(started.isEmpty()) << "the fixture started no process";

        ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
        ASSERT_TRUE(holder.waitForFinished(5000));

        QDeadlineTimer deadline(10000);
        QList<ProcessEntry> left = started;
        while (!left.isEmpty() && !deadline.hasExpired()) {
            left.removeIf([](const ProcessEntry& process) { return !StillRunning(process); });
            QThread::msleep(20);
        }
        QStringList names;
        for (const ProcessEntry& process : left) {
            names << QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(process.name)).arg(process.pid);
            // Nothing of this test may outlive it, even when it fails.
            ::kill(process.pid, SIGKILL);
        }
        EXPECT_TRUE(left.isEmpty()) << "still running 10 s after the test program was killed: "
                                    << names.join(QStringLiteral(", ")).toStdString();
    }
}

// An X server resets when its last client leaves, and drops a client that is just connecting then: a
// launcher started while the test's own xdotool call left ended in "could not connect to display" and an
// abort (under load, about one run in sixty). The tests' display never resets: what its last client left
// (the pointer's place) is still there for the next.
TEST(FixtureProcesses, TheTestDisplayDoesNotResetWhenItsLastClientLeaves)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
    RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("120")},
            display.environment());
    const QString location =
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")},
                display.environment());
    EXPECT_EQ(location.section(QLatin1Char('\n'), 0, 1), QStringLiteral("X=100\nY=120"))
        << location.toStdString();
}
