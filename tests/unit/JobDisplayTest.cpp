/*
 * Checks how job events become what the player sees. CJobDisplay turns each JobEvent into progress
 * figures and page events on a FakeActionHost, and CProgressMeter computes those figures from
 * done, total and network counts against a millisecond clock. CLauncherRun moves its action state
 * when a job ends. The fixture's clock reads tick, which tests advance between events to set
 * elapsed time. Speed counts only network bytes, remaining time follows the network pace when
 * there is one and otherwise the job's own, and time a job is held is left out of both.
 */
#include "launcher/action/JobDisplay.h"
#include "FakeActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Bytes in one mebibyte, so the sizes and speeds below read in MiB.
constexpr uint64_t kMiB = 1024 * 1024;

class JobDisplayTest : public ::testing::Test {
protected:
    // Fills a JobEvent from the arguments and hands it to the display along with the host. Counts
    // left out are zero, and the page event defaults to none.
    void send(JobEventType type, int kind, uint64_t done = 0, uint64_t total = 0, uint64_t network = 0,
              int pageEvent = PAGE_EVENT_NONE)
    {
        JobEvent event;
        event.type = type;
        event.kind = kind;
        event.done = done;
        event.total = total;
        event.networkBytes = network;
        event.pageEvent = pageEvent;
        display.Handle(event, host);
    }
    // Figures from the last progress shown; callers must first make sure something was shown.
    const JobFigures& shown() const { return host.shown.back().figures; }

    QTemporaryDir folder;
    FakeActionHost host;
    // Starts above zero so that a job's start is not at time 0; tests advance it to move the
    // clock.
    uint64_t tick = 100000;
    // The clock lambda reads tick at each call, so advancing tick before send sets the event's
    // time. SESSION is the value that page events carry.
    CJobDisplay display{QString(), folder.path(), QStringLiteral("SESSION"), host.language,
                        [this] { return tick; }};
};

TEST_F(JobDisplayTest, DownloadFiguresComeFromItsEventsAndThePageHearsOfItOnce)
{
    send(JOB_STARTED, WORK_DOWNLOAD, 0, 100 * kMiB);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(shown().percent, 0);
    EXPECT_TRUE(host.events.empty());

    tick += 900;
    // At 900 ms the percentage shows but no speed does. The first event carrying
    // PAGE_EVENT_FRESH_DOWNLOAD sends launcherstart_download, with the session as its value.
    send(JOB_PROGRESS, WORK_DOWNLOAD, 10 * kMiB, 100 * kMiB, 10 * kMiB, PAGE_EVENT_FRESH_DOWNLOAD);
    EXPECT_EQ(shown().percent, 10);
    EXPECT_FALSE(shown().bytesPerSecond) << "no speed within the first second";
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].name, QStringLiteral("launcherstart_download"));
    EXPECT_EQ(host.events[0].value, QStringLiteral("SESSION"));

    tick += 1100; // 2 s after the start: 25 MiB done, 20 MiB of them over the network (5 MiB were there)
    send(JOB_PROGRESS, WORK_DOWNLOAD, 25 * kMiB, 100 * kMiB, 20 * kMiB, PAGE_EVENT_FRESH_DOWNLOAD);
    EXPECT_EQ(shown().percent, 25);
    // Speed is 20 network MiB over 2 s = 10 MiB/s, and remaining is (100 − 25) MiB / 10 MiB/s =
    // 7.5 s, cut to 7.
    EXPECT_EQ(shown().bytesPerSecond, 10 * kMiB);
    EXPECT_EQ(shown().remainingSeconds, 7u) << "75 MiB at 10 MiB/s, whole seconds";
    EXPECT_EQ(host.events.size(), 1u) << "the start event goes once per run";

    // Finishing shows 100 percent and nothing remaining.
    send(JOB_FINISHED, WORK_DOWNLOAD, 100 * kMiB, 100 * kMiB, 95 * kMiB, PAGE_EVENT_FRESH_DOWNLOAD);
    EXPECT_EQ(shown().percent, 100);
    EXPECT_EQ(shown().remainingSeconds, 0u);
    send(JOB_STARTED, WORK_PATCH, 0, 10, 0, PAGE_EVENT_INSTALLED);
    EXPECT_EQ(host.events.size(), 1u) << "a patch after the download announces nothing more";
}

TEST_F(JobDisplayTest, AStepInsideAJobKeepsTheJobsOwnFigures)
{
    // A patch started with PAGE_EVENT_INSTALLED announces launcherstart_installed at once.
    send(JOB_STARTED, WORK_PATCH, 0, 40 * kMiB, 0, PAGE_EVENT_INSTALLED);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].name, QStringLiteral("launcherstart_installed"));
    tick += 4000;
    send(JOB_PROGRESS, WORK_PATCH, 20 * kMiB, 40 * kMiB, 20 * kMiB, PAGE_EVENT_INSTALLED);
    // 20 MiB over 4 s gives 5 MiB/s.
    EXPECT_EQ(shown().bytesPerSecond, 5 * kMiB);

    // The archive check: no network bytes, so its pace is its own (archives per second).
    send(JOB_STARTED, WORK_FILECHECK, 0, 10);
    tick += 2000;
    send(JOB_PROGRESS, WORK_FILECHECK, 4, 10);
    // The figures now belong to the check. 4 of 10 is 40 percent, and 4 in 2 s is 2 a second, so
    // the 6 left take 3 s.
    EXPECT_EQ(shown().percent, 40);
    EXPECT_FALSE(shown().bytesPerSecond) << "nothing came over the network";
    EXPECT_EQ(shown().remainingSeconds, 3u) << "6 archives at 2 a second";
    send(JOB_FINISHED, WORK_FILECHECK, 10, 10);

    tick += 2000; // 8 s into the patch job, its 40 MiB came over the network
    send(JOB_PROGRESS, WORK_PATCH, 40 * kMiB, 40 * kMiB, 40 * kMiB, PAGE_EVENT_INSTALLED);
    // 40 MiB over the 8 s since the patch started is still 5 MiB/s, so the check's own start and
    // end did not reset the patch's clock.
    EXPECT_EQ(shown().bytesPerSecond, 5 * kMiB) << "timed from the patch job's own start";
}

// The run hands a job's end to its state machine; a step inside a job (the archive check) moves nothing.
TEST_F(JobDisplayTest, EndedJobsMoveTheRunOn)
{
    // An empty marker file that the run deletes when the download job ends.
    QFile marker(folder.filePath("config.filecheck"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    RunOptions options;
    options.installFolder = folder.path();
    CLauncherRun run(std::move(options));
    // Attach gives the run the host on which it shows progress and messages; Detach at the end
    // undoes it.
    run.Attach(host);
    const auto finish = [&run](int kind) {
        JobEvent event;
        event.type = JOB_FINISHED;
        event.kind = kind;
        run.HandleJobEvent(event);
    };
    finish(WORK_FILECHECK);
    EXPECT_EQ(run.Manager().State(), ACT_WAIT) << "the check's end moves nothing";
    EXPECT_TRUE(QFile::exists(folder.filePath("config.filecheck")));
    finish(WORK_DOWNLOAD);
    // The download's end moves the run from ACT_WAIT to ACT_PATCH, removes the marker and shows
    // full progress.
    EXPECT_EQ(run.Manager().State(), ACT_PATCH);
    EXPECT_FALSE(QFile::exists(folder.filePath("config.filecheck")));
    EXPECT_EQ(host.shown.back().figures.percent, 100);

    finish(WORK_PATCH);
    // The patch's end leaves the run at ACT_READY without ending it.
    EXPECT_EQ(run.Manager().State(), ACT_READY);
    EXPECT_EQ(host.ended, 0);

    // The box text follows the player's language as it is when the uninstall ends.
    host.language.Set(LANG_FRENCH);
    finish(WORK_UNINSTALL);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, QStringLiteral("La désinstallation est terminée."));
    EXPECT_EQ(host.ended, 1) << "the run has ended";
    run.Detach();
}

TEST_F(JobDisplayTest, JobErrorShowsTheTextAndReportsIt)
{
    JobEvent failed;
    failed.type = JOB_FAILED;
    failed.kind = WORK_PATCH;
    // Error 605, with a file name as its detail.
    failed.errorCode = 605;
    failed.errorDetail = Message::Verbatim(QStringLiteral("2.JRP"));
    display.Handle(failed, host);
    EXPECT_TRUE(host.shown.empty()) << "a failed job shows a box, no progress";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].kind, MSGBOX_INFO);
    EXPECT_TRUE(
        host.boxes[0].text.startsWith("An error occurred while downloading the file. (filename : 2.JRP)\n"));
    ASSERT_EQ(host.events.size(), 1u);
    // The reported event is named error_ plus the code. Its value ends with the session and holds
    // no line break, even though the box text does.
    EXPECT_EQ(host.events[0].name, QStringLiteral("error_605"));
    EXPECT_TRUE(host.events[0].value.endsWith("_SESSION"));
    EXPECT_FALSE(host.events[0].value.contains('\n'));
}

// The one calculator: each case starts a job at 0 ms, then updates it once.
TEST(ProgressMeter, SpeedFromTheNetworkAndRemainingTimeAtTheJobsPace)
{
    struct Case {
        const char* name;
        uint64_t startDone;
        uint64_t atMs;
        uint64_t done, total, network;
        int percent;
        std::optional<uint64_t> speed;
        std::optional<uint64_t> remaining;
    };
    // Speed is network bytes over elapsed time and is absent before a full second. Remaining is
    // what is left over the network speed, or over the job's own pace without network. 400 of 1000
    // in 2 s is 200/s, so 600 left take 3 s. With 600 done but 200 over the network, speed is
    // 100/s, so 400 left take 4 s. 30 of 90 in 4 s is 7.5/s, so 60 left take 8 s, and percent
    // truncates to 33. A resume at 60 counts 10 in 2 s, so 20 left take 4 s. Overshoot clamps to
    // 100 percent and 0 s.
    const Case cases[] = {
        {"within the first second: percent only", 0, 999, 50, 100, 50, 50, {}, {}},
        {"network pace", 0, 2000, 400, 1000, 400, 40, 200, 3},
        {"bytes already there are no pace", 0, 2000, 600, 1000, 200, 60, 100, 4},
        {"no network: the job's own pace", 0, 4000, 30, 90, 0, 33, {}, 8},
        {"a resumed job's start is no pace", 60, 2000, 70, 90, 0, 77, {}, 4},
        {"no progress yet: nothing remaining known", 0, 3000, 0, 90, 0, 0, {}, {}},
        {"unknown total", 0, 2000, 500, 0, 500, 0, 250, {}},
        {"done beyond the total", 0, 2000, 150, 100, 150, 100, 75, 0},
    };
    for (const Case& c : cases) {
        CProgressMeter meter;
        // The second argument is the amount already done when the job starts; it counts as no
        // progress.
        meter.Start(0, c.startDone);
        const JobFigures& f = meter.Update(c.atMs, c.done, c.total, c.network);
        EXPECT_EQ(f.percent, c.percent) << c.name;
        EXPECT_EQ(f.bytesPerSecond, c.speed) << c.name;
        EXPECT_EQ(f.remainingSeconds, c.remaining) << c.name;
        EXPECT_EQ(f.elapsedMs, c.atMs) << c.name;
    }
}

TEST(ProgressMeter, FiguresChangeAtMostOnceASecondAndTheEndLeavesNothingRemaining)
{
    CProgressMeter meter;
    meter.Start(0);
    // 100 in 1 s gives 100/s and 9 s for the 900 left, and these figures hold until 2000 ms.
    EXPECT_EQ(meter.Update(1000, 100, 1000, 100).bytesPerSecond, 100u);
    const JobFigures& soon = meter.Update(1500, 500, 1000, 500);
    EXPECT_EQ(soon.percent, 50) << "the percentage follows every event";
    EXPECT_EQ(soon.bytesPerSecond, 100u) << "speed keeps its figure until a second has passed";
    EXPECT_EQ(soon.remainingSeconds, 9u);
    // A second after the last figures, 500 in 2 s gives 250/s.
    EXPECT_EQ(meter.Update(2000, 500, 1000, 500).bytesPerSecond, 250u);
    // Finish reports the job complete: done is set to the total, with 100 percent and nothing
    // remaining.
    const JobFigures& end = meter.Finish(2100);
    EXPECT_EQ(end.percent, 100);
    EXPECT_EQ(end.remainingSeconds, 0u);
    EXPECT_EQ(end.done, 1000u);
}

// The time a player holds a job is no part of its pace: after the pause the speed and the remaining time
// are those of the time it ran.
TEST(ProgressMeter, TheTimeAJobIsHeldIsNoPartOfItsPace)
{
    CProgressMeter meter;
    meter.Start(0);
    EXPECT_EQ(meter.Update(2000, 200, 1000, 200).bytesPerSecond, 100u);
    meter.Hold(2000);
    meter.Hold(5000); // a second hold keeps the first one's start
    // The 60 s held between 2000 and 62000 are taken out of the elapsed time.
    meter.Release(62000);
    const JobFigures& after = meter.Update(64000, 400, 1000, 400);
    EXPECT_EQ(after.bytesPerSecond, 100u) << "4 s of running, not 64 s";
    // 600 left at 100/s take 6 s.
    EXPECT_EQ(after.remainingSeconds, 6u);
    EXPECT_EQ(after.elapsedMs, 4000u);
    meter.Release(70000); // nothing held: nothing changes
    // 1000 over 10 s of running is still 100/s.
    EXPECT_EQ(meter.Update(70000, 1000, 1000, 1000).bytesPerSecond, 100u);
}

// The run's pause reaches the figures the view is shown.
TEST_F(JobDisplayTest, AHeldJobsFiguresLeaveOutTheHold)
{
    send(JOB_STARTED, WORK_DOWNLOAD, 0, 100 * kMiB);
    tick += 2000;
    send(JOB_PROGRESS, WORK_DOWNLOAD, 20 * kMiB, 100 * kMiB, 20 * kMiB);
    EXPECT_EQ(shown().bytesPerSecond, 10 * kMiB);
    // Hold(true) stops the meter's clock until Hold(false), so the 600 s in between do not count.
    display.Hold(true);
    tick += 600000;
    display.Hold(false);
    tick += 2000;
    send(JOB_PROGRESS, WORK_DOWNLOAD, 40 * kMiB, 100 * kMiB, 40 * kMiB);
    // 40 MiB over 4 s of running, not 604 s, still gives 10 MiB/s, and the 60 MiB left take 6 s.
    EXPECT_EQ(shown().bytesPerSecond, 10 * kMiB);
    EXPECT_EQ(shown().remainingSeconds, 6u);
}

} // namespace
