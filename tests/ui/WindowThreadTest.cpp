// The two ways the window's thread meets other threads: the worker's blocking call into it, and the
// bounded wait that lets queued events in while the player's input waits.

#include "launcher/action/BlockingCall.h"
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
