// The launcher program as a player runs it: installed beside DefaultService.ini in the game's folder, on
// an X display, against the demo publisher's site on a real nginx, answered with real clicks.

#include "DemoSiteFixture.h"
#include "DesktopServers.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QSize kMainWindow(900, 572);
const QSize kMessageBox(640, 206);
const QPoint kCloseIcon(881, 19);
const QPoint kYesButton(136 + 84, 114 + 24);
const QPoint kOkButton(236 + 84, 114 + 24);

class LauncherWindowTest : public DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
        DemoSiteTest::SetUp();
        // Slow enough that the download can be watched, quick enough for the suite.
        startServer(QStringLiteral("1m"));
        ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
        QFile::copy(QStringLiteral(VS_LAUNCHER), launcherPath());
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
    }
    QString launcherPath() const { return game() + "/QZGlobalLauncher"; }
    QByteArray installedVersion() const { return ReadBytes(game() + "/version.dat").trimmed(); }

    void start(const QStringList& arguments = {})
    {
        QProcessEnvironment env = display.environment(environment());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.setWorkingDirectory(work.path());
        launcher.start(launcherPath(), arguments);
        ASSERT_TRUE(launcher.waitForStarted(5000));
    }
    // Answers the message box that is up with a click on the given button.
    void answerBox(const QPoint& button)
    {
        const XWindow box = display.waitForWindow(launcher.processId(), kMessageBox, 30000);
        ASSERT_FALSE(box.id.isEmpty()) << "no message box";
        ASSERT_TRUE(display.click(box, button));
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition() && !deadline.hasExpired())
            QThread::msleep(50);
        return condition();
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

    XvfbDisplay display;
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
    ASSERT_FALSE(version(3).empty());
    EXPECT_EQ(files, version(3));
}

TEST_F(LauncherWindowTest, UninstallAsksRemovesTheGameAndSaysSo)
{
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

} // namespace
