// The launcher program as a player runs it: installed with its browser helper beside DefaultService.ini in
// the game's folder, on an X display, against the demo publisher's site (launcher page and login service
// included) on a real nginx, answered with real clicks and keys.

#include "Bundle.h"
#include "DemoSiteFixture.h"
#include "DesktopServers.h"
#include "ProcessTree.h"
#include "Signing.h"
#include "TestProcess.h"
#include "launcher/patch/PatchCodec.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QSize kMainWindow(900, 572);
const QSize kMessageBox(640, 206);
const QPoint kCloseIcon(881, 19);
const QPoint kYesButton(136 + 84, 114 + 24);
const QPoint kOkButton(236 + 84, 114 + 24);
const QPoint kPlayButton(614 + 130, 487 + 30);
// The demo page's sign-in fields, in the page area at (1, 36).
const QPoint kAccountField(1 + 743, 36 + 92);
const QPoint kPasswordField(1 + 743, 36 + 148);
const QPoint kPageBackground(1 + 400, 36 + 380);

class LauncherWindowTest : public DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
        DemoSiteTest::SetUp();
        // Slow enough that the download can be watched, quick enough for the suite.
        startServer(QStringLiteral("1m"));
        ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
        login = std::make_unique<DemoLoginService>(loginSocket());
        ASSERT_TRUE(login->isRunning());
        QFile::copy(QStringLiteral(VS_LAUNCHER), launcherPath());
        QFile::copy(QStringLiteral(VS_HELPER), game() + "/QZCefBrowser");
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        // A launcher the one under test started in its place is no child of the test.
        for (const qint64 pid : runningLaunchers())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // Every process that runs the game folder's launcher program.
    QList<qint64> runningLaunchers() const
    {
        QList<qint64> pids;
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            bool number = false;
            const qint64 pid = it.next().section('/', -1).toLongLong(&number);
            if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == launcherPath())
                pids.append(pid);
        }
        return pids;
    }
    QString launcherPath() const { return game() + "/QZGlobalLauncher"; }
    QByteArray installedVersion() const { return ReadBytes(game() + "/version.dat").trimmed(); }

    // wrapper: a program that runs the launcher with the arguments after its own (the same process); base:
    // the environment to run it in, the test's own when empty.
    void start(const QStringList& arguments = {}, const QStringList& wrapper = {},
               const QProcessEnvironment& base = {})
    {
        QProcessEnvironment env = display.environment(base.isEmpty() ? environment() : base);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // The desktop's opener of addresses, as the launcher finds it: a stand-in that records its calls.
        WriteBytes(work.filePath("bin/xdg-open"),
                   "#!/bin/sh\necho \"$@\" >> \"" + work.filePath("xdg-open.calls").toUtf8() + "\"\n");
        QFile::setPermissions(work.filePath("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
        env.insert("PATH", work.filePath("bin") + ":" + env.value("PATH"));
        EndWithTestProgram(launcher);
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.setWorkingDirectory(work.path());
        if (wrapper.isEmpty())
            launcher.start(launcherPath(), arguments);
        else
            launcher.start(wrapper.first(), wrapper.mid(1) + QStringList{launcherPath()} + arguments);
        ASSERT_TRUE(launcher.waitForStarted(5000));
    }
    // Answers the message box that is up with a click on the given button.
    void answerBox(const QPoint& button)
    {
        const XWindow box = display.waitForWindow(launcher.processId(), kMessageBox, 30000);
        ASSERT_FALSE(box.id.isEmpty()) << "no message box; the launcher " << launcherState().toStdString();
        ASSERT_TRUE(display.click(box, button));
    }
    // The close icon, then YES to the question it asks.
    void closeWithYes(const XWindow& window)
    {
        ASSERT_TRUE(display.click(window, kCloseIcon));
        answerBox(kYesButton);
    }
    // Whatever the launcher is doing, the close and YES end it within 3 s (a slower end is waited for, so
    // that what it leaves behind can be looked at).
    void closeWithYesEndsAtOnce(const XWindow& window)
    {
        closeWithYes(window);
        EXPECT_TRUE(launcher.waitForFinished(3000)) << "the launcher " << launcherState().toStdString();
        // waitForFinished answers false for a process that has already ended.
        ASSERT_TRUE(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(30000));
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition() && !deadline.hasExpired())
            QThread::msleep(50);
        return condition();
    }
    // Whether the launcher still runs or how it ended, what it printed and its log: what a failed wait for
    // one of its windows needs to be understood.
    QString launcherState()
    {
        launcher.waitForFinished(0);
        QString state = QStringLiteral("runs");
        if (launcher.state() == QProcess::NotRunning)
            state = launcher.exitStatus() == QProcess::CrashExit
                        ? QStringLiteral("was ended by signal %1").arg(launcher.exitCode())
                        : QStringLiteral("exited with code %1").arg(launcher.exitCode());
        return state + QStringLiteral("\noutput:\n") + QString::fromLocal8Bit(launcher.readAll()) +
               QStringLiteral("\nlog:\n") + log();
    }
    QString log() const
    {
        QString text;
        for (const QFileInfo& file : QDir(game() + "/Log").entryInfoList(QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                           bytes.size() / 2);
            }
        }
        return text;
    }

    // Waits for the page in the window and brings the pointer over it, as a player's hand does before the
    // first click; Enter and Escape pressed on the page must stay with the page.
    void waitForThePage(const XWindow& window)
    {
        ASSERT_TRUE(
            waitFor([&] { return log().contains("The launcher page is shown: " + pageAddress()); }, 30000))
            << log().toStdString();
        ASSERT_TRUE(display.moveTo(window, kPageBackground - QPoint(40, 40)));
        QThread::msleep(300);
        ASSERT_TRUE(display.click(window, kPageBackground));
        ASSERT_TRUE(display.key("Return"));
        ASSERT_TRUE(display.key("Escape"));
    }
    // Signs in on the page as the player does: click, type, Enter.
    void signIn(const XWindow& window, const QString& password)
    {
        ASSERT_TRUE(display.click(window, kAccountField));
        ASSERT_TRUE(display.key("ctrl+a"));
        ASSERT_TRUE(display.type("demo"));
        ASSERT_TRUE(display.click(window, kPasswordField));
        ASSERT_TRUE(display.type(password));
        ASSERT_TRUE(display.key("Return"));
    }
    void logInOnThePage(const XWindow& window)
    {
        waitForThePage(window);
        signIn(window, "vessaria");
        ASSERT_TRUE(waitFor([&] { return log().contains("The page reports a logged-in player"); }, 15000))
            << log().toStdString();
    }
    // Installs the game at version 3 (a fresh folder downloads it first), signs in, presses PLAY: the
    // game must start with the page's token and the launcher end.
    void installSignInAndPlay(const XWindow& window)
    {
        ASSERT_TRUE(waitFor([&] { return installedVersion() == "3"; }, 180000)) << log().toStdString();
        logInOnThePage(window);
        ASSERT_TRUE(waitFor([&] { return log().contains("The game is ready to play"); }, 30000))
            << log().toStdString();
        ASSERT_TRUE(display.click(window, kPlayButton));
        ASSERT_TRUE(launcher.waitForFinished(30000)) << log().toStdString();
        EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
        ASSERT_TRUE(waitFor([&] { return !gameRecord().isEmpty(); }, 10000)) << log().toStdString();
        static const QRegularExpression tokenArgument(QStringLiteral("\\] \\[[0-9A-F]{32}\\]\n"));
        EXPECT_TRUE(gameRecord().contains(tokenArgument)) << gameRecord().toStdString();
    }
    QString pageAddress() const { return QStringLiteral("http://127.0.0.1:%1/launcher/").arg(port); }
    // What the desktop was asked to open (see start).
    QString desktopOpens() const
    {
        const QString calls = work.filePath("xdg-open.calls");
        return QFile::exists(calls) ? QString::fromUtf8(ReadBytes(calls)) : QString();
    }
    // The launcher page becomes the given page of the site's "trust" folder (pages written there).
    void useStartPage(const QString& name)
    {
        const QString state = configFolder() + "/State.ini";
        QByteArray text = ReadBytes(state);
        text.replace(pageAddress().toUtf8(),
                     QStringLiteral("http://127.0.0.1:%1/trust/%2").arg(port).arg(name).toUtf8());
        ASSERT_TRUE(WriteBytes(state, text));
    }
    void writeTrustPage(const QString& name, QString text)
    {
        text.replace("{own}", QStringLiteral("http://127.0.0.1:%1").arg(port))
            .replace("{other}", QStringLiteral("http://localhost:%1").arg(port));
        ASSERT_TRUE(WriteBytes(work.filePath("site/www/trust/") + name, text.toUtf8()));
    }
    // What the demo game recorded when it was started; empty while it has not been.
    QString gameRecord() const { return QString::fromUtf8(ReadBytes(game() + "/bin64/launch.txt")); }

    XvfbDisplay display;
    std::unique_ptr<DemoLoginService> login;
    QProcess launcher;
};

TEST_F(LauncherWindowTest, FreshFolderInstallsTheNewestVersionAndTheCloseIconAsksFirst)
{
    start();
    // The window opens when the client download begins, before anything is installed.
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << log().toStdString();
    EXPECT_FALSE(QFile::exists(game() + "/version.dat"));
    ASSERT_TRUE(waitFor([&] { return installedVersion() == "3"; }, 120000)) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return log().contains("patch action is end."); }, 30000));

    ASSERT_TRUE(display.click(window, kCloseIcon));
    const XWindow question = display.waitForWindow(launcher.processId(), kMessageBox, 10000);
    ASSERT_FALSE(question.id.isEmpty());
    EXPECT_EQ(launcher.state(), QProcess::Running);
    ASSERT_TRUE(display.click(question, kYesButton));
    ASSERT_TRUE(launcher.waitForFinished(15000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log().contains("OrvaneGame Global Launcher is ended.")) << log().toStdString();
    Tree files = gameFiles();
    files.erase("QZGlobalLauncher");
    files.erase("QZCefBrowser");
    // The launcher's own settings: the first start records the menu entry it wrote there.
    EXPECT_TRUE(QString::fromUtf8(files["launcher.config"]).contains("[DESKTOP]"));
    files.erase("launcher.config");
    ASSERT_FALSE(version(3).empty());
    EXPECT_EQ(files, version(3));
}

// Closing the window during one file of the client download that is a transfer of its own (256 MiB, minutes
// at this line speed) ends the launcher at once, and the next start is no second copy: it goes on.
TEST_F(LauncherWindowTest, CloseDuringOneLargeFileOfTheClientDownloadEndsAtOnce)
{
    const QString newest = work.filePath("site/versions/3");
    const Tree others = version(3);
    QFile big(newest + "/data/world.pak");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64{256} << 20));
    big.close();
    ASSERT_TRUE(BuildContainer(newest, 3, work.filePath("site/www/content/Client/download/client.vsoc")).ok);
    start();
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << launcherState().toStdString();
    // Closed once every other file is in place: the large one is then the only transfer left.
    const QString partial = game() + "/data/world.pak";
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& [path, bytes] : others) {
                if (!path.endsWith('/') && QFileInfo(game() + '/' + path).size() != bytes.size())
                    return false;
            }
            return QFileInfo(partial).size() > (1 << 20);
        },
        120000))
        << log().toStdString();

    ASSERT_NO_FATAL_FAILURE(closeWithYesEndsAtOnce(window));
    EXPECT_LT(QFileInfo(partial).size(), qint64{256} << 20);
    EXPECT_FALSE(QFile::exists(game() + "/version.dat"));

    start();
    ASSERT_FALSE(display.waitForWindow(launcher.processId(), kMainWindow, 30000).id.isEmpty())
        << launcherState().toStdString();
    EXPECT_TRUE(waitFor([&] { return log().count("BCAD action is start.") == 2; }, 30000))
        << log().toStdString();
}

// The player's PAUSE, clicked on the real window during the client download: the file being fetched stops
// growing within a second; the same button, now RESUME, lets the download go on, and the game ends whole
// at the newest version.
TEST_F(LauncherWindowTest, PauseClickedDuringTheDownloadHoldsItAndResumeEndsItWhole)
{
    const QString newest = work.filePath("site/versions/3");
    const qint64 size = qint64{12} << 20;
    ASSERT_TRUE(WriteBytes(newest + "/data/world.pak", RandomBytes(size, 3)));
    ASSERT_TRUE(BuildContainer(newest, 3, work.filePath("site/www/content/Client/download/client.vsoc")).ok);
    start();
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << launcherState().toStdString();
    const QString partial = game() + "/data/world.pak";
    ASSERT_TRUE(waitFor([&] { return QFileInfo(partial).size() > (1 << 20); }, 120000))
        << log().toStdString();

    ASSERT_TRUE(display.click(window, kPlayButton));
    // A second from the click's arrival in the launcher (a loaded machine may take a moment to hand it over).
    ASSERT_TRUE(waitFor([&] { return log().contains("The player pauses the job"); }, 10000))
        << log().toStdString();
    QThread::msleep(1000);
    const qint64 held = QFileInfo(partial).size();
    QThread::msleep(2000);
    EXPECT_EQ(QFileInfo(partial).size(), held) << "the file still grows after PAUSE";
    EXPECT_LT(held, size);

    // Elsewhere on the button: a synchronous pointer move to where the pointer already is never ends.
    ASSERT_TRUE(display.click(window, kPlayButton + QPoint(30, 5)));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(partial).size() > held; }, 10000)) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return installedVersion() == "3"; }, 120000)) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return log().contains("patch action is end."); }, 30000));
    EXPECT_TRUE(log().contains("The player resumes the job"));
    ASSERT_NO_FATAL_FAILURE(closeWithYes(window));
    ASSERT_TRUE(launcher.waitForFinished(15000));
    Tree files = gameFiles();
    for (const char* own : {"QZGlobalLauncher", "QZCefBrowser", "launcher.config"})
        files.erase(own);
    EXPECT_EQ(files, version(3));
}

// Closing the window while a patch is applied (a data file of 384 MiB rewritten throughout, on a disk slow
// enough to watch it) ends the launcher at once and is no damage: no repair is asked for, and the next
// start finishes the same patch without touching the client container.
TEST_F(LauncherWindowTest, CloseDuringAPatchApplyEndsAtOnceAndTheNextStartFinishesIt)
{
    const QString versions = work.filePath("site/versions");
    ASSERT_TRUE(QDir().mkpath(versions + "/4"));
    for (const auto& [path, bytes] : version(3)) {
        if (!path.endsWith('/')) {
            ASSERT_TRUE(WriteBytes(versions + "/4/" + path, bytes));
        }
    }
    const qsizetype size = qsizetype{384} << 20;
    ASSERT_TRUE(WriteBytes(versions + "/3/data/world.pak", RandomBytes(size, 1)));
    ASSERT_TRUE(WriteBytes(versions + "/4/data/world.pak", RandomBytes(size, 2)));
    PatchBuildOptions options;
    options.level = 1;
    const PatchBuildResult built = BuildPatch(versions + "/3", versions + "/4",
                                              work.filePath("site/www/content/Client/patch/4.JRP"), options);
    ASSERT_TRUE(built.ok) << built.error.toStdString();
    ASSERT_TRUE(WriteBytes(work.filePath("site/www/content/Client/patch/patch.ver"),
                           QByteArray::fromHex("fffe34000d000a00"))); // "4\r\n", UTF-16LE
    installVersion(3);
    nginx.reset();
    startServer(); // at full speed: the patch is as large as the file
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();

    QProcessEnvironment slowDisk = environment();
    slowDisk.insert("LD_PRELOAD", QStringLiteral(VS_FS_FAULT_SHIM));
    slowDisk.insert("VS_SLOW_WRITES_TO", ".vsp-part");
    // 24 s for the file, long enough for the close to land inside the apply also on a loaded machine.
    slowDisk.insert("VS_SLOW_WRITE_RATE", QString::number(16 << 20));
    start({}, {}, slowDisk);
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << launcherState().toStdString();
    const QString written = game() + "/data/world.pak.vsp-part";
    // The patch's download and the check of the old file come first: minutes on a machine running suites.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(written).size() > 0; }, 240000)) << log().toStdString();

    ASSERT_NO_FATAL_FAILURE(closeWithYesEndsAtOnce(window));
    EXPECT_FALSE(QFile::exists(game() + "/config.filecheck"));
    EXPECT_EQ(installedVersion(), "3");
    EXPECT_TRUE(log().contains("patch file(4.JRP) was stopped before its end")) << log().toStdString();

    start();
    ASSERT_TRUE(waitFor([&] { return installedVersion() == "4"; }, 120000)) << launcherState().toStdString();
    ASSERT_TRUE(waitFor([&] { return log().count("patch action is end.") == 1; }, 30000))
        << log().toStdString();
    EXPECT_EQ(ReadBytes(game() + "/data/world.pak"), ReadBytes(versions + "/4/data/world.pak"));
    EXPECT_EQ(containerRequests(), 0) << nginx->accessLog().toStdString();
    EXPECT_EQ(log().count("Message box: "), 1) << "the close's question, no error: " << log().toStdString();
}

TEST_F(LauncherWindowTest, UninstallAsksRemovesTheGameAndSaysSo)
{
    // Without the browser helper the engine cannot start: the window works all the same, without a page.
    QFile::remove(game() + "/QZCefBrowser");
    installVersion(3);
    ASSERT_FALSE(version(3).empty());
    start({QStringLiteral("/uninstall")});
    answerBox(kYesButton);
    ASSERT_TRUE(waitFor([&] { return log().contains("Message box: Uninstall is Complete."); }, 60000))
        << log().toStdString();
    for (const auto& [path, bytes] : version(3)) {
        if (!path.endsWith('/')) {
            EXPECT_FALSE(QFile::exists(game() + "/" + path)) << path.toStdString();
        }
    }
    EXPECT_EQ(launcher.state(), QProcess::Running);
    answerBox(kOkButton);
    ASSERT_TRUE(launcher.waitForFinished(15000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log().contains("bReturn is 0")) << log().toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(launcherPath()); }, 10000))
        << "the self-delete script removes the installed launcher program once it has ended";
}

TEST_F(LauncherWindowTest, UnreachableServerShowsTheErrorAndEnds)
{
    QFile ini(game() + "/DefaultService.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral(
                  "[SERVICE]\nTYPE=REAL\n[REAL]\nLAUNCHER_DOMAIN=127.0.0.1:%1/vessaria/service/live001\n")
                  .arg(FreeLoopbackPort())
                  .toUtf8());
    ini.close();
    start();
    answerBox(kOkButton);
    ASSERT_TRUE(launcher.waitForFinished(15000)) << log().toStdString();
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log().contains("Message box: ")) << log().toStdString();
    EXPECT_TRUE(log().contains("OrvaneGame Global Launcher is ended.")) << log().toStdString();
    EXPECT_FALSE(QFile::exists(game() + "/version.dat"));
}

// A newer launcher is published (the same program, announced with a higher version and signed with the
// key the game's DefaultService.ini trusts): the launcher puts it in its place and starts it before any work
// on the game, and ends. The new copy is no second one (the first and its browser engine hold the
// launcher's name no more): it patches the game and shows its window.
TEST_F(LauncherWindowTest, NewerLauncherTakesOverBeforeAnyWorkOnTheGame)
{
    installVersion(1);
    QByteArray program = ReadBytes(launcherPath());
    const QByteArray key = QByteArray("\x01VSFILEINFO\x01ProductVersion=");
    const qsizetype at = program.indexOf(key);
    ASSERT_GE(at, 0);
    const qsizetype end = program.indexOf('\0', at);
    if (program[end - 1] == '9')
        GTEST_SKIP() << "the build's product version ends in 9";
    program[end - 1] = '9';
    const QString version = QString::fromLatin1(program.mid(at + key.size(), end - at - key.size()))
                                .remove(' ')
                                .replace(',', '.');
    const QString updates = work.filePath("site/www/vessaria/service/live001/launcher");
    const QString object = updates + "/launcher.ex_" + QString(version).remove('.');
    QTemporaryDir keys;
    ASSERT_TRUE(GenerateUpdateKeys(keys.path()).ok);
    ASSERT_TRUE(QDir().mkpath(updates));
    ASSERT_TRUE(WriteBytes(object, program));
    ASSERT_TRUE(SignUpdateFile(keys.filePath("update-private.key"), object).ok);
    ASSERT_TRUE(WriteBytes(updates + "/launcher.version", version.toLatin1() + "\r\n"));
    QByteArray settings = ReadBytes(game() + "/DefaultService.ini");
    settings.replace("[SERVICE]\r\n", "[SERVICE]\r\nUPDATE_PUBLIC_KEY=" +
                                          ReadBytes(keys.filePath("update-public.key")).trimmed() + "\r\n");
    ASSERT_TRUE(WriteBytes(game() + "/DefaultService.ini", settings));

    start();
    ASSERT_TRUE(launcher.waitForFinished(60000)) << launcherState().toStdString();
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    // The first copy did nothing to the game: no patch was asked for while it ran.
    EXPECT_FALSE(nginx->accessLog().contains(".JRP ")) << nginx->accessLog().toStdString();
    EXPECT_TRUE(log().contains("SelfUpdate is success. restrart new launcher.")) << log().toStdString();
    EXPECT_EQ(ReadBytes(launcherPath()), program);

    // The new copy: not a child it forks for a moment to start another program, which runs the same file
    // until its exec.
    QList<qint64> started;
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<qint64> running = runningLaunchers();
            started.clear();
            for (const qint64 pid : running) {
                const std::optional<ProcessEntry> process = ReadProcess(static_cast<pid_t>(pid));
                if (process && !running.contains(process->parent))
                    started.append(pid);
            }
            return !started.isEmpty();
        },
        10000))
        << log().toStdString();
    ASSERT_EQ(started.size(), 1);
    const XWindow window = display.waitForWindow(started[0], kMainWindow, 60000);
    ASSERT_FALSE(window.id.isEmpty()) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return installedVersion() == "3"; }, 180000)) << log().toStdString();
    const QString access = nginx->accessLog();
    const qsizetype swapped = access.indexOf("GET /vessaria/service/live001/launcher/launcher.ex_");
    ASSERT_GE(swapped, 0) << access.toStdString();
    EXPECT_LT(swapped, access.indexOf(".JRP ")) << access.toStdString();
}

// The game also gets the environment the player started the launcher with: what the launcher set up for
// its browser engine alone (the X11 platform without GL) does not reach it.
TEST_F(LauncherWindowTest, PlayerLogsInOnThePageAndPlayStartsTheGameWithThePagesToken)
{
    installVersion(3);
    QProcessEnvironment player = environment();
    player.remove("QT_XCB_GL_INTEGRATION");
    player.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    start({}, {}, player);
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << log().toStdString();
    logInOnThePage(window);
    ASSERT_TRUE(waitFor([&] { return log().contains("The game is ready to play"); }, 30000))
        << log().toStdString();

    // Enter and Escape pressed on the page stayed with the page: the launcher is still there.
    EXPECT_EQ(launcher.state(), QProcess::Running);
    ASSERT_TRUE(display.click(window, kPlayButton));
    ASSERT_TRUE(launcher.waitForFinished(30000)) << log().toStdString();
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    // The page asked its login service for one token, and the game received it as its one argument.
    EXPECT_EQ(nginx->accessLog().count("POST /launcher/api/play "), 1) << nginx->accessLog().toStdString();
    ASSERT_TRUE(waitFor([&] { return !gameRecord().isEmpty(); }, 10000)) << log().toStdString();
    static const QRegularExpression tokenArgument(QStringLiteral("\\] \\[[0-9A-F]{32}\\]\n"));
    EXPECT_TRUE(gameRecord().contains(tokenArgument)) << gameRecord().toStdString();
    EXPECT_TRUE(gameRecord().contains("current folder: " + game() + "/bin64\n"))
        << gameRecord().toStdString();
    EXPECT_TRUE(gameRecord().contains("environment: QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough\n"))
        << gameRecord().toStdString();
    EXPECT_FALSE(gameRecord().contains("QT_XCB_GL_INTEGRATION")) << gameRecord().toStdString();
    EXPECT_FALSE(log().contains("Message box: ")) << log().toStdString();
}

// The bundle "vs-publish bundle" makes, copied into an empty game folder, on a system where Qt, Qt
// WebEngine, curl, zstd, pci and ICU cannot be found: every program and library of the bundle finds what
// it loads in the bundle or among the desktop's own libraries, and the launcher installs the game, shows
// the page and starts the game on PLAY.
TEST_F(LauncherWindowTest, BundleRunsWhereTheSystemHasNoQt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace without the system's libraries needs root";
    const QString bundleOut = work.filePath("bundle");
    QProcess publish;
    EndWithTestProgram(publish);
    publish.setProcessChannelMode(QProcess::MergedChannels);
    publish.start(QStringLiteral(VS_PUBLISH),
                  {"bundle", "--out", bundleOut, "--launcher", VS_LAUNCHER, "--helper", VS_HELPER});
    ASSERT_TRUE(publish.waitForFinished(600000));
    ASSERT_EQ(publish.exitCode(), 0) << publish.readAll().toStdString();
    QFile::remove(launcherPath());
    QFile::remove(game() + "/QZCefBrowser");
    ASSERT_EQ(QProcess::execute("cp", {"-a", bundleOut + "/.", game()}), 0);
    const QString folder =
        game() + "/" + QFileInfo(game() + "/QZGlobalLauncher").symLinkTarget().section('/', -2, -2);
    ASSERT_TRUE(QFileInfo(folder + "/bundle.ini").isFile()) << folder.toStdString();
    const QStringList hidden{QStringLiteral(VS_WITHOUT_SYSTEM_LIBRARIES), folder};

    // ldd of every ELF file in the bundle, in the namespace: nothing missing, and every library a file
    // asks for by name comes from the bundle or is one a desktop has.
    QProcess ldd;
    ldd.start(hidden.first(), hidden.mid(1) + QStringList{"sh", "-c",
                                                          "find \"$0\" -type f | sort | while read -r f; do "
                                                          "head -c 4 \"$f\" | grep -q ELF || continue; "
                                                          "echo \"== $f\"; patchelf --print-needed \"$f\" | "
                                                          "sed 's/^/needs /'; ldd \"$f\"; done",
                                                          folder});
    ASSERT_TRUE(ldd.waitForFinished(300000));
    const QString report = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    int files = 0;
    for (const QString& block : report.split("== ", Qt::SkipEmptyParts)) {
        ++files;
        const QString file = block.section('\n', 0, 0);
        EXPECT_FALSE(block.contains("not found")) << block.toStdString();
        static const QRegularExpression needs(QStringLiteral("^needs (\\S+)$"),
                                              QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch& m : needs.globalMatch(block)) {
            const QString name = m.captured(1);
            const QRegularExpression resolved("^\\s*" + QRegularExpression::escape(name) + " => (\\S+)",
                                              QRegularExpression::MultilineOption);
            const QString path = resolved.match(block).captured(1);
            EXPECT_TRUE(path.startsWith(folder + "/") || IsDesktopLibrary(name))
                << file.toStdString() << " loads " << name.toStdString() << " from " << path.toStdString();
        }
    }
    EXPECT_GE(files, 50) << report.toStdString();

    start({}, hidden);
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 60000);
    ASSERT_FALSE(window.id.isEmpty()) << launcherState().toStdString();
    installSignInAndPlay(window);
    EXPECT_TRUE(log().contains("The launcher page is shown: " + pageAddress())) << log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Log")) << "the game folder is the install folder";
    // The menu entry starts the link players start, in the game folder.
    const QByteArray entry = ReadBytes(work.filePath("data/applications/Vessaria Online.desktop"));
    EXPECT_TRUE(entry.contains("Exec=\"" + game().toUtf8() + "/QZGlobalLauncher\"\n")) << entry.toStdString();
}

TEST_F(LauncherWindowTest, PlayDuringMaintenanceShowsTheNoticeAndStartsNoGame)
{
    installVersion(3);
    const DemoSiteResult maintenance = SetDemoMaintenance(work.filePath("site"), true);
    ASSERT_TRUE(maintenance.ok) << maintenance.error.toStdString();
    start();
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << log().toStdString();
    // A wrong password first: the page's error text comes up in the launcher's box.
    waitForThePage(window);
    signIn(window, "vesaria");
    answerBox(kOkButton);
    EXPECT_TRUE(log().contains("Message box: Wrong account name or password.")) << log().toStdString();
    signIn(window, "vessaria");
    ASSERT_TRUE(waitFor([&] { return log().contains("The page reports a logged-in player"); }, 15000))
        << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return log().contains("The game is ready to play"); }, 30000))
        << log().toStdString();

    ASSERT_TRUE(display.click(window, kPlayButton));
    answerBox(kOkButton);
    EXPECT_TRUE(log().contains("Message box: The game is under maintenance. Please come back later."))
        << log().toStdString();
    ASSERT_TRUE(launcher.waitForFinished(15000)) << log().toStdString();
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFile::exists(game() + "/bin64/launch.txt")) << "the game started during maintenance";
}

// The publisher's page embeds a frame of its own origin and one of another (localhost); the other frame
// opens a pop-up of its origin that tries to sign in and to start the game with its own arguments. Only
// the own frame signs the player in, only PLAY starts the game, with the own frame's token; a link to
// another program (steam:) is handed to nobody.
TEST_F(LauncherWindowTest, OnlyThePagesOwnOriginSignsInAndLinksToOtherProgramsGoNowhere)
{
    installVersion(3);
    useStartPage("launcher.html");
    writeTrustPage("launcher.html", R"(<!DOCTYPE html><html><body style="margin:0">
<a href="steam://run/4242" style="position:absolute; left:20px; top:20px; width:200px; height:40px; background:#ccc">Play on Steam</a>
<iframe id="own" src="{own}/trust/frame.html?name=own" style="position:absolute; left:20px; top:100px"></iframe>
<iframe id="other" src="{other}/trust/frame.html?name=other" style="position:absolute; left:400px; top:100px"></iframe>
<script>function play() { document.getElementById('own').contentWindow.postMessage({play: 1}, location.origin); }</script>
</body></html>)");
    writeTrustPage("frame.html", R"(<!DOCTYPE html><html><body><script>
var name = new URLSearchParams(location.search).get('name');
function send(message, args) { if (typeof app === 'object') app.sendMessage(message, args); }
send('loginStatus', [1]);
window.addEventListener('message', function(event) { if (event.data.play) send('playToken', ['OWN-' + name]); });
if (name === 'other') {
  send('playToken', ['EVIL --server=evil.example']);
  window.open('{other}/trust/evil.html');
}
</script></body></html>)");
    writeTrustPage("evil.html", R"(<!DOCTYPE html><html><body><script>
if (typeof app === 'object') {
  app.sendMessage('loginStatus', [1]);
  app.sendMessage('playToken', ['EVIL --server=evil.example']);
  app.sendMessage('launcher_click', ['http://evil.example/']);
}
location.href = '{own}/trust/done.html';
</script></body></html>)");
    // Back on the launcher page's origin, the pop-up says that it is done.
    writeTrustPage("done.html", "<script>app.sendMessage('popupDone');</script>");

    start();
    const XWindow window = display.waitForWindow(launcher.processId(), kMainWindow, 30000);
    ASSERT_FALSE(window.id.isEmpty()) << launcherState().toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return log().contains("Page message \"popupDone\"") || launcher.state() != QProcess::Running; },
        30000))
        << log().toStdString();
    // The pop-up stays open over the window: the clicks below are for the window.
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window.id}, display.environment());
    ASSERT_TRUE(waitFor([&] { return log().contains("The game is ready to play"); }, 30000))
        << launcherState().toStdString();
    EXPECT_TRUE(log().contains("The page reports a logged-in player")) << log().toStdString();
    EXPECT_FALSE(log().contains("The page handed over a play token")) << log().toStdString();
    EXPECT_EQ(launcher.state(), QProcess::Running);
    EXPECT_EQ(log().count(QStringLiteral("Pages of http://localhost:%1 get no app object").arg(port)), 1)
        << log().toStdString();

    ASSERT_TRUE(display.click(window, QPoint(1 + 120, 36 + 40)));
    ASSERT_TRUE(waitFor(
        [&] {
            return log().contains("A steam: address is not handed to another program") ||
                   !desktopOpens().isEmpty();
        },
        15000))
        << log().toStdString();
    EXPECT_EQ(desktopOpens(), QString());

    ASSERT_TRUE(display.click(window, kPlayButton));
    ASSERT_TRUE(launcher.waitForFinished(30000)) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return !gameRecord().isEmpty(); }, 10000)) << log().toStdString();
    EXPECT_TRUE(gameRecord().contains("] [OWN-own]\n")) << gameRecord().toStdString();
    EXPECT_FALSE(gameRecord().contains("EVIL")) << gameRecord().toStdString();
    EXPECT_EQ(desktopOpens(), QString());
}

} // namespace
