// Starts a program under test as the tests start it and holds it until killed, so that a test can kill this
// program the way a time-out or a crash ends a test program, and look for what is left running.
//   vs_program_holder detached                              a shell that leaves behind a process in a
//                                                           session of its own and the orphan of a double
//                                                           fork
//   vs_program_holder updater VS_UPDATE DEMO_GAME           vs-update installing from the demo site
//   vs_program_holder launcher LAUNCHER HELPER DEMO_GAME    the launcher on the demo site, its page up in the
//                                                           browser helper
// Prints "ready" once the program runs (the launcher: once its browser engine's processes run, which its
// helper becomes); exit code 1 when it did not come up, 2 on wrong arguments.
#include "ContainerBuilder.h"
#include "DemoSite.h"
#include "DesktopServers.h"
#include "LauncherPage.h"
#include "LocalServers.h"
#include "PlayerEnvironment.h"
#include "ProcessTree.h"
#include "TestProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The demo publisher's site on nginx (slow enough that an install lasts) and a game folder for it.
struct DemoSetup {
    explicit DemoSetup(const QString& demoGame)
    {
        const int port = FreeLoopbackPort();
        if (!BuildDemoSite(work.filePath("site"), port, demoGame).ok)
            return;
        const QString loginSocket = work.filePath("site/login.sock");
        login = std::make_unique<DemoLoginService>(loginSocket);
        nginx = std::make_unique<NginxServer>(
            work.filePath("site/www"),
            [loginSocket](int) {
                return "    limit_rate 100k;\n" + ContainerNginxLocations() +
                       LauncherPageNginxLocations(loginSocket);
            },
            port);
        QDir().mkpath(game());
        ready = nginx->isRunning() && login->isRunning() &&
                QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    }
    QString game() const { return work.filePath("game"); }

    QTemporaryDir work;
    std::unique_ptr<DemoLoginService> login;
    std::unique_ptr<NginxServer> nginx;
    bool ready = false;
};

// Waits until that many processes of that program run below this one.
bool WaitForDescendants(const QString& program, int count, int timeoutMs)
{
    for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired(); QThread::msleep(100)) {
        const QList<ProcessEntry> below = Descendants(::getpid());
        if (std::count_if(below.begin(), below.end(),
                          [&](const ProcessEntry& p) { return p.program == program; }) >= count)
            return true;
    }
    return false;
}

bool Start(QProcess& process, const QString& program, const QStringList& arguments,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    EndWithTestProgram(process);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForStarted(10000);
}

int Usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s detached | updater VS_UPDATE DEMO_GAME | launcher LAUNCHER HELPER DEMO_GAME\n",
                 self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    QProcess program;
    std::unique_ptr<DemoSetup> demo;
    std::unique_ptr<XvfbDisplay> display;
    bool up = false;
    if (mode == QLatin1String("detached") && args.size() == 1) {
        up = Start(program, QStringLiteral("/bin/sh"),
                   {"-c", "setsid sleep 600 & (sleep 600 &) ; exec sleep 600"}) &&
             WaitForDescendants(QStringLiteral("sleep"), 2, 10000);
    } else if (mode == QLatin1String("updater") && args.size() == 3) {
        demo = std::make_unique<DemoSetup>(args[2]);
        up = demo->ready && Start(program, args[1], {"--dir", demo->game(), "--yes"},
                                  PlayerEnvironment(QDir(demo->work.path())));
    } else if (mode == QLatin1String("launcher") && args.size() == 4) {
        demo = std::make_unique<DemoSetup>(args[3]);
        display = std::make_unique<XvfbDisplay>();
        const QString launcher = demo->game() + "/QZGlobalLauncher";
        QProcessEnvironment env = display->environment(PlayerEnvironment(QDir(demo->work.path())));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        up = demo->ready && display->isRunning() && QFile::copy(args[1], launcher) &&
             QFile::copy(args[2], demo->game() + "/QZCefBrowser") && Start(program, launcher, {}, env) &&
             WaitForDescendants(QStringLiteral("QtWebEngineProcess"), 1, 90000);
    } else {
        return Usage(argv[0]);
    }
    if (!up || program.state() != QProcess::Running) {
        std::fprintf(
            stderr, "vs_program_holder: %s did not come up (%s)\n", qPrintable(mode),
            program.state() == QProcess::Running
                ? "still running"
                : qPrintable(
                      QStringLiteral("ended with %1, %2").arg(program.exitCode()).arg(program.exitStatus())));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
