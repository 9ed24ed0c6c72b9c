// The ways the window's thread meets other threads: the worker's blocking call into it, the hand-over of a
// job's events, and the bounded wait that lets queued events in while the player's input waits.

#include "launcher/action/BlockingCall.h"
#include "launcher/action/JobHandOver.h"
#include "launcher/ui/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Spins the window thread's event loop until the condition holds or about five seconds have passed.
bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(BlockingCall, RunsOnTheWindowThreadAndTheCallerWaitsForIt)
{
    QObject window;
    CBlockingCall call(&window);
    std::atomic<bool> returned{false};
    std::atomic<bool> ranOnWindowThread{false};
    bool result = false;
    QThread* windowThread = QThread::currentThread();
    std::thread worker([&] {
        result = call.Run([&] {
            ranOnWindowThread = QThread::currentThread() == windowThread;
            // The worker must still be waiting while the function runs.
            EXPECT_FALSE(returned.load());
        });
        returned = true;
    });
    EXPECT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnWindowThread);
}

TEST(BlockingCall, ShutdownLetsAWaitingCallerGoAndDropsTheQueuedCall)
{
    QObject window;
    CBlockingCall call(&window);
    std::atomic<bool> returned{false};
    std::atomic<int> runs{0};
    bool result = true;
    std::thread worker([&] {
        result = call.Run([&] { ++runs; });
        returned = true;
    });
    // The window thread does not process events here: the call stays queued until Shutdown.
    QThread::msleep(50);
    EXPECT_FALSE(returned.load());
    call.Shutdown();
    worker.join();
    EXPECT_FALSE(result);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 0);
    // Later calls return at once without running.
    std::thread late([&] { result = call.Run([&] { ++runs; }); });
    late.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(runs.load(), 0);
}

JobEvent eventOf(JobEventType type, uint64_t done)
{
    JobEvent event;
    event.type = type;
    event.done = done;
    return event;
}

// The worker's progress never waits for a busy window thread, which shows the latest figures once it
// looks; the job's end waits for the window, after that progress.
TEST(JobHandOver, ProgressGoesOnAtOnceTheLatestIsShownAndTheEndWaitsForTheWindow)
{
    QObject window;
    std::vector<JobEvent> handled;
    CJobHandOver handOver(&window, [&](const JobEvent& event) { handled.push_back(event); });
    std::atomic<bool> progressSent{false};
    std::atomic<bool> endReturned{false};
    std::thread worker([&] {
        for (uint64_t done = 1; done <= 500; ++done)
            handOver.Send(eventOf(JOB_PROGRESS, done));
        progressSent = true;
        handOver.Send(eventOf(JOB_FINISHED, 500));
        endReturned = true;
    });
    // The window thread handles no event here: the worker must get through its progress all the same.
    QElapsedTimer timer;
    timer.start();
    while (!progressSent && timer.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_TRUE(progressSent.load());
    QThread::msleep(50);
    EXPECT_FALSE(endReturned.load()) << "the end waits until the window has handled it";
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(spinUntil([&] { return endReturned.load(); }));
    worker.join();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].type, JOB_PROGRESS);
    EXPECT_EQ(handled[0].done, 500u) << "the figures that were waiting are the latest";
    EXPECT_EQ(handled[1].type, JOB_FINISHED);
}

TEST(JobHandOver, ShutdownDropsWaitingProgressAndLetsAWaitingEndGo)
{
    QObject window;
    int handled = 0;
    CJobHandOver handOver(&window, [&](const JobEvent&) { ++handled; });
    std::atomic<bool> endReturned{false};
    std::thread worker([&] {
        handOver.Send(eventOf(JOB_PROGRESS, 1));
        handOver.Send(eventOf(JOB_FAILED, 1));
        endReturned = true;
    });
    QThread::msleep(50);
    EXPECT_FALSE(endReturned.load());
    handOver.Shutdown();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    // On the window's own thread too, nothing more is handled.
    handOver.Send(eventOf(JOB_PROGRESS, 2));
    EXPECT_EQ(handled, 0);
}

TEST(EventWait, SeesAFlagThatAQueuedEventSets)
{
    bool flag = false;
    QTimer::singleShot(30, [&] { flag = true; });
    EXPECT_TRUE(WaitWithoutInput([&] { return flag; }, 99, 10));
}

TEST(EventWait, GivesUpAfterTheLastTry)
{
    int looks = 0;
    EXPECT_FALSE(WaitWithoutInput(
        [&] {
            ++looks;
            return false;
        },
        5, 1));
    EXPECT_EQ(looks, 6);
}

} // namespace
