#include "launcher/action/JobDisplay.h"
#include "FakeActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/net/TransferCounters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class JobDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        processValues().installFolder = folder.path();
        processValues().sessionId = QStringLiteral("SESSION");
        processValues().languageIndex = LANG_ENGLISH;
        progress.Init(nullptr, nullptr);
    }
    void send(int message, int phase)
    {
        progress.SetPhase(phase);
        display.Handle(message, progress);
    }

    QTemporaryDir folder;
    FakeActionHost host;
    CActionManager manager{host, {}};
    uint64_t tick = 100000;
    int64_t wall = 1700000000;
    CJobDisplay display{manager, host, {[this] { return tick; }, [this] { return wall; }}};
    CWorkProgress progress;
};

TEST_F(JobDisplayTest, DownloadShowsSpeedAndRemainingAtMostOncePerSecond)
{
    progress.SetKind(WORK_DOWNLOAD);
    progress.SetPageEvent(PAGE_EVENT_FRESH_DOWNLOAD);
    transferCounters().download1 = 12345;
    transferCounters().download2 = 0;
    send(WM_WORK_DOWNLOAD, PHASE_READY);
    EXPECT_EQ(transferCounters().download1, 0u);
    EXPECT_EQ(display.State().statusText, QStringLiteral("0 MB / 0 MB (0 KB/sec)"));
    EXPECT_EQ(display.State().caption, QStringLiteral("Remaining Time : "));

    progress.SetJobTotal(100 * 1048576ull);
    progress.SetItemTotal(10);
    transferCounters().download1 = 25 * 1048576ull;
    transferCounters().download2 = 25 * 1048576ull;
    tick += 900;
    send(WM_WORK_DOWNLOAD, PHASE_RUNNING);
    EXPECT_EQ(display.State().percentText, QStringLiteral("0%")) << "within a second nothing changes";
    EXPECT_TRUE(host.events.empty());

    tick += 1100; // 2 s after the start: 12.5 MiB/s, 75 MiB left
    send(WM_WORK_DOWNLOAD, PHASE_RUNNING);
    EXPECT_EQ(display.State().percent, 25);
    EXPECT_EQ(display.State().percentText, QStringLiteral("25%"));
    EXPECT_EQ(display.State().statusText, QStringLiteral("25.00MB / 100.00MB (12.50MB / s)"));
    EXPECT_EQ(display.State().remainingText, QStringLiteral("00:00:06"));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].name, QStringLiteral("launcherstart_download"));
    EXPECT_EQ(host.events[0].value, QStringLiteral("SESSION"));

    tick += 1500;
    send(WM_WORK_DOWNLOAD, PHASE_RUNNING);
    EXPECT_EQ(host.events.size(), 1u) << "the start event goes once per job";
}

TEST_F(JobDisplayTest, PatchTimesByTheWallClockAndAnnouncesTheInstalledGame)
{
    progress.SetKind(WORK_PATCH);
    progress.SetPageEvent(PAGE_EVENT_INSTALLED);
    send(WM_WORK_PATCH, PHASE_READY);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].name, QStringLiteral("launcherstart_installed"));
    EXPECT_EQ(display.State().statusText, QString());

    progress.SetJobTotal(3ull * 1073741824ull);
    progress.SetItemTotal(1);
    transferCounters().patch = 1073741824ull;
    wall += 10;
    send(WM_WORK_PATCH, PHASE_RUNNING);
    EXPECT_EQ(display.State().percent, 33);
    EXPECT_EQ(display.State().statusText, QStringLiteral("1024.00MB / 3.00GB (102.40MB / s)"));
    EXPECT_EQ(display.State().remainingText, QStringLiteral("00:00:20"));
}

TEST_F(JobDisplayTest, ZeroTotalShowsZeroPercent)
{
    progress.SetKind(WORK_UNINSTALL);
    send(WM_WORK_UNINSTALL, PHASE_READY);
    progress.SetJobDone(5);
    send(WM_WORK_UNINSTALL, PHASE_RUNNING);
    EXPECT_EQ(display.State().percentText, QStringLiteral("0%"));
    EXPECT_EQ(display.State().remainingText, QStringLiteral("00:00:00"));
}

TEST_F(JobDisplayTest, EndedJobsMoveTheMachineOn)
{
    QFile marker(folder.filePath("config.filecheck"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    send(WM_WORK_DOWNLOAD, PHASE_DONE);
    EXPECT_EQ(manager.State(), ACT_PATCH);
    EXPECT_EQ(host.timersArmed, 1);
    EXPECT_FALSE(QFile::exists(folder.filePath("config.filecheck")));
    EXPECT_EQ(display.State().percentText, QStringLiteral("100%"));

    send(WM_WORK_PATCH, PHASE_DONE);
    EXPECT_EQ(manager.State(), ACT_READY);
    EXPECT_EQ(host.timersArmed, 2);

    processValues().languageIndex = LANG_FRENCH;
    send(WM_WORK_UNINSTALL, PHASE_DONE);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, QStringLiteral("La désinstallation est terminée."));
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(host.timeChecksStopped, 1);
}

TEST_F(JobDisplayTest, JobErrorShowsTheTextAndReportsIt)
{
    progress.SetError(605, QStringLiteral("2.JRP"));
    progress.SetKind(WORK_ERROR);
    display.Handle(WM_WORK_ERROR, progress);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].kind, MSGBOX_INFO);
    EXPECT_TRUE(
        host.boxes[0].text.startsWith("An error occurred while downloading the file. (filename : 2.JRP)\n"));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].name, QStringLiteral("error_605"));
    EXPECT_TRUE(host.events[0].value.endsWith("_SESSION"));
    EXPECT_FALSE(host.events[0].value.contains('\n'));
}

TEST(JobDisplayFormat, RemainingTimeDropsWholeDays)
{
    EXPECT_EQ(CJobDisplay::FormatRemaining(26 * 3600 + 5 * 60), QStringLiteral("02:05:00"));
    EXPECT_EQ(CJobDisplay::FormatRemaining(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(CJobDisplay::FormatSize(1073741824ull), QStringLiteral("1024.00MB"));
    EXPECT_EQ(CJobDisplay::FormatSize(1073741825ull), QStringLiteral("1.00GB"));
}

} // namespace
