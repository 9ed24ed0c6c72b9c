// The helper program as the launcher's engine runs it, and as someone might start it by hand.

#include "browser/ClientApp.h"
#include "browser/ClientHandler.h"
#include "browser/ClientPage.h"
#include "browser/ClientView.h"
#include "launcher/app/LauncherStartup.h"
#include "platform/NamedMutex.h"
#include "tests/support/EventWaits.h"
#include "tests/support/RecordingPageWindow.h"
#include "tests/support/TestProcess.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace {

const QString kMutexName = QString::fromLatin1(CLauncherStartup::kMutexName);

TEST(Helper, StartedByHandItRefusesAtOnceAndLeavesNoMutex)
{
    ASSERT_FALSE(platform::NamedMutex::exists(kMutexName));
    QProcess helper;
    EndWithTestProgram(helper);
    helper.start(QStringLiteral(VS_HELPER_PROGRAM), {QStringLiteral("--type=renderer")});
    ASSERT_TRUE(helper.waitForFinished(5000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(helper.exitCode(), 0);
    EXPECT_FALSE(platform::NamedMutex::exists(kMutexName));
}

// The engine of this test program starts its sub-processes through the helper (see main).
TEST(Helper, WithTheLauncherRunningPagesWorkAndTheSubProcessesKeepTheName)
{
    auto launcherMutex = std::make_unique<platform::NamedMutex>();
    ASSERT_TRUE(launcherMutex->create(kMutexName));
    ASSERT_FALSE(launcherMutex->alreadyExisted());

    QTemporaryDir site;
    QFile page(site.filePath(QStringLiteral("launcher.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<script>app.sendMessage('loginStatus', [1])</script>");
    page.close();
    QWebEngineProfile profile;
    RecordingPageWindow window;
    browser::ClientHandler handler(&profile, &window, {});
    std::unique_ptr<browser::ClientView> view(handler.CreateMainView(nullptr));
    view->show();
    handler.LoadAddress(QUrl::fromLocalFile(page.fileName()).toString());
    ASSERT_TRUE(WaitUntil([&] { return window.loginFlag.load() == 1; }, 15000)) << "the page's app object";

    // The engine's sub-processes are the helper after its exec: they still hold the launcher's name.
    launcherMutex.reset();
    EXPECT_TRUE(platform::NamedMutex::exists(kMutexName));
    view.reset();
}

} // namespace

int main(int argc, char** argv)
{
    // This program's own mutex folder: other runs on the machine never see or disturb its name.
    QTemporaryDir mutexFolder;
    qputenv("VS_MUTEX_DIR", QFile::encodeName(mutexFolder.path()));
    browser::ClientApp::PrepareEngine({QStringLiteral(VS_HELPER_PROGRAM)});
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
