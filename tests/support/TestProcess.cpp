#include "TestProcess.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The folder of this program's control group in the unified hierarchy ("0::/PATH" in /proc/self/cgroup,
// under the cgroup2 mount); empty where there is none.
std::string OwnControlGroup()
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    QFile groups(QStringLiteral("/proc/self/cgroup"));
    if (!mounts.open(QIODevice::ReadOnly) || !groups.open(QIODevice::ReadOnly))
        return {};
    QByteArray mountPoint;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator > 4 && separator + 1 < fields.size() && fields[separator + 1] == "cgroup2")
            mountPoint = fields[4];
    }
    for (const QByteArray& line : groups.readAll().split('\n'))
        if (line.startsWith("0::") && !mountPoint.isEmpty())
            return (mountPoint + line.mid(3)).toStdString();
    return {};
}

void WriteFile(const std::string& path, const char* text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, text, std::char_traits<char>::length(text));
        ::close(fd);
    }
}

// Everything in the group is killed, and the group removed, once the test program has ended, however it
// ended (its end closes the pipe's write end). Runs in a child forked from the test program: system calls
// only. It waits outside the group: beside its parent group, where the test program is itself in a group
// made for it (a holder program run by a test).
struct GroupPaths {
    std::string group;  // the folder
    std::string kill;   // its cgroup.kill
    std::string waitIn; // the cgroup.procs of the group the guard waits in; empty: where it is
};

[[noreturn]] void GuardGroup(int lifeline, const GroupPaths& paths)
{
    ::setsid(); // a signal to the test program's process group must not end the guard first
    if (!paths.waitIn.empty())
        WriteFile(paths.waitIn, "0");
    if (::dup2(lifeline, 3) < 0)
        ::_exit(1);
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    if (null > 3)
        ::close(null);
    [[maybe_unused]] const int rootFolder = ::chdir("/");
    char byte;
    while (::read(3, &byte, 1) != 0 && errno == EINTR) {
    }
    WriteFile(paths.kill, "1");
    // The group goes once its processes (and any groups below it, removed by their own guards) are gone.
    for (int attempt = 0; attempt < 200 && ::rmdir(paths.group.c_str()) != 0 && errno == EBUSY; ++attempt)
        ::usleep(50000);
    ::_exit(0);
}

// The control group every process this program starts is moved into; empty where none could be made
// (no unified hierarchy, or no right to write it).
const std::string& TestGroup()
{
    static const std::string procs = [] {
        const std::string own = OwnControlGroup();
        if (own.empty())
            return std::string();
        GroupPaths paths;
        paths.group = own + "/vs-test-" + std::to_string(::getpid());
        paths.kill = paths.group + "/cgroup.kill";
        // Where the test program's own group was made for it (a holder program), its guard waits one level
        // up, so that the guard of that group does not take it along.
        if (own.find("/vs-test-") != std::string::npos)
            paths.waitIn = own.substr(0, own.rfind('/')) + "/cgroup.procs";
        if (::mkdir(paths.group.c_str(), 0755) != 0 || ::access(paths.kill.c_str(), W_OK) != 0) {
            ::rmdir(paths.group.c_str());
            return std::string();
        }
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ::rmdir(paths.group.c_str());
            return std::string();
        }
        const pid_t guard = ::fork();
        if (guard == 0)
            GuardGroup(ends[0], paths);
        ::close(ends[0]); // the write end stays open, unused, until this program ends
        if (guard < 0) {
            ::close(ends[1]);
            ::rmdir(paths.group.c_str());
            return std::string();
        }
        return paths.group + "/cgroup.procs";
    }();
    return procs;
}

} // namespace

void EndWithTestProgram(QProcess& process, std::function<void()> alsoInChild)
{
    const pid_t testProgram = ::getpid();
    const std::string& procs = TestGroup();
    // Runs in the child between fork and exec, on the test program's memory: system calls only.
    process.setChildProcessModifier([testProgram, procs, alsoInChild = std::move(alsoInChild)] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The test program may have died before the line above took effect.
        if (::getppid() != testProgram)
            ::_exit(1);
        if (!procs.empty())
            WriteFile(procs, "0"); // this process, and so everything it starts
        if (alsoInChild)
            alsoInChild();
    });
}

ProgramEnd RunToEnd(const QString& program, const QStringList& arguments, const FileFault& fault,
                    int timeoutMs)
{
    QProcess process;
    EndWithTestProgram(process);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, value] : fault.settings) {
        if (variable.isEmpty())
            continue;
        env.insert(QStringLiteral("LD_PRELOAD"), fault.shimPath);
        env.insert(variable, value);
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(timeoutMs);
    ProgramEnd end;
    end.errors = process.readAllStandardError();
    if (!ended)
        end.exitCode = -2;
    else if (process.exitStatus() == QProcess::NormalExit)
        end.exitCode = process.exitCode();
    return end;
}

ProgramEnd RunKilledBeforeChange(const QString& program, const QStringList& arguments,
                                 const QString& shimPath, qint64 point, qint64 counted, int timeoutMs,
                                 const std::function<void()>& prepare)
{
    QTemporaryDir folder;
    const QString countFile = folder.filePath(QStringLiteral("changes"));
    ProgramEnd end;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QFile::remove(countFile);
        prepare();
        end = RunToEnd(program, arguments,
                       {shimPath,
                        {{QStringLiteral("VS_CRASH_AT"), QString::number(point)},
                         {QStringLiteral("VS_CHANGE_COUNT_FILE"), countFile}}},
                       timeoutMs);
        QFile made(countFile);
        if (end.exitCode < 0 || !made.open(QIODevice::ReadOnly))
            return end;
        const qint64 changes = made.readAll().trimmed().toLongLong();
        if (changes >= point || changes <= 0)
            return end;
        point -= counted - changes;
        counted = changes;
        if (point < 1)
            return end;
    }
    return end;
}
