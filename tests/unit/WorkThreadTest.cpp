#include "launcher/job/WorkThread.h"
#include "FakeActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/ProcessValues.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A job made of a function; records its life.
class LambdaItem : public CWorkImp {
public:
    LambdaItem(std::function<int(LambdaItem&)> run, std::atomic<int>* destroyed = nullptr)
        : CWorkImp(nullptr), m_run(std::move(run)), m_destroyed(destroyed)
    {
    }
    ~LambdaItem() override
    {
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    int Run() override
    {
        SetRunState(STATE_RUNNING);
        ++runs;
        const int result = m_run(*this);
        SetRunState(STATE_FINISHED);
        return result;
    }
    void Stop() override
    {
        stopRequested = true;
        CWorkImp::Stop();
    }
    std::atomic<int> runs{0};
    std::atomic<bool> stopRequested{false};

private:
    std::function<int(LambdaItem&)> m_run;
    std::atomic<int>* m_destroyed;
};

bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

class WorkThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        worker.SetStartCheckMs(20);
        worker.SetCloseFunction([this] { ++closed; });
        processValues().quitFlag = 0;
    }
    std::atomic<int> closed{0};
    CWorkThread worker;
};

TEST_F(WorkThreadTest, SetWorkBeforeStartDoesNotTakeTheItem)
{
    std::atomic<int> destroyed{0};
    auto* item = new LambdaItem([](LambdaItem&) { return 1; }, &destroyed);
    EXPECT_FALSE(worker.SetWork(item));
    EXPECT_EQ(worker.CurrentItem(), nullptr);
    EXPECT_EQ(destroyed, 0);
    delete item;
}

TEST_F(WorkThreadTest, ThrowingJobLeavesTheWorkerAliveForTheNext)
{
    ASSERT_TRUE(worker.Start(nullptr));
    auto* bad = new LambdaItem([](LambdaItem&) -> int { throw std::runtime_error("disk gone"); });
    ASSERT_TRUE(worker.SetWork(bad));
    ASSERT_TRUE(waitFor([&] { return bad->RunState() == STATE_FINISHED && bad->stopRequested; }));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(closed, 0);

    auto* good = new LambdaItem([](LambdaItem&) { return 1; });
    ASSERT_TRUE(worker.SetWork(good));
    ASSERT_TRUE(waitFor([&] { return good->runs == 1 && good->RunState() == STATE_FINISHED; }));
    QThread::msleep(250);
    EXPECT_EQ(good->runs, 1) << "a finished item is not run again";
}

TEST_F(WorkThreadTest, JobReturningZeroClosesTheLauncherAndEndsTheWorker)
{
    ASSERT_TRUE(worker.Start(new LambdaItem([](LambdaItem&) { return 0; })));
    ASSERT_TRUE(waitFor([&] { return closed == 1 && !worker.IsRunning(); }));
    EXPECT_EQ(processValues().quitFlag, 1);
}

TEST_F(WorkThreadTest, StopThreadDuringALongJobKeepsTheThread)
{
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    ASSERT_TRUE(worker.Start(new LambdaItem([&](LambdaItem& self) {
        started = true;
        while (!release && !self.stopRequested)
            QThread::msleep(1);
        return 1;
    })));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    EXPECT_FALSE(worker.StopThread());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.HasThread());
    release = true;
    EXPECT_TRUE(waitFor([&] { return worker.StopThread(); }));
    EXPECT_FALSE(worker.HasThread());
}

TEST_F(WorkThreadTest, KillThreadAsksTheRunningJobToStop)
{
    std::atomic<bool> started{false};
    auto* item = new LambdaItem([&](LambdaItem& self) {
        started = true;
        while (!self.stopRequested)
            QThread::msleep(1);
        return 1;
    });
    ASSERT_TRUE(worker.Start(item));
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    EXPECT_TRUE(worker.KillThread());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(item->stopRequested);
}

// The start check waits for a thread that ends at once. A worker started without an item cannot end
// before it is stopped, so its start must not wait the check time; one started with an item that ends the
// routine at once is still found dead.
TEST_F(WorkThreadTest, StartChecksOnlyAThreadThatCanEndOnItsOwn)
{
    worker.SetStartCheckMs(60 * 60 * 1000);
    auto idle = std::async(std::launch::async, [&] { return worker.Start(nullptr); });
    ASSERT_EQ(idle.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "an idle worker's start waited for the start check";
    EXPECT_TRUE(idle.get());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.StopThread());

    CWorkThread dying;
    dying.SetStartCheckMs(1000);
    EXPECT_FALSE(dying.Start(new LambdaItem([](LambdaItem&) { return 0; })));
    EXPECT_FALSE(dying.IsRunning());
}

TEST_F(WorkThreadTest, StartFailsWhenTheThreadIsAlreadyRunning)
{
    ASSERT_TRUE(worker.Start(nullptr));
    EXPECT_FALSE(worker.Start(nullptr));
}

TEST(WorkProgress, KeepsEarlierNameAndDetail)
{
    FakeActionHost host;
    CActionManager manager(host, {});
    CWorkProgress progress;
    progress.Init(&manager, &CActionManager::OnWorkProgress);

    progress.Notify();
    EXPECT_TRUE(host.messages.empty()) << "kind 0 sends nothing";

    progress.SetKind(WORK_PATCH);
    progress.SetItemName("2.JRP");
    progress.SetItemName("");
    EXPECT_EQ(progress.ItemName(), QStringLiteral("2.JRP"));

    class ErrorItem : public CWorkImp {
    public:
        using CWorkImp::CWorkImp;
        int Run() override { return 1; }
    } item(&progress);
    item.ReportError(605, "3.JRP");
    item.ReportError(610);
    EXPECT_EQ(progress.ErrorCode(), 610);
    EXPECT_EQ(progress.ErrorDetail(), QStringLiteral("3.JRP"));
    EXPECT_EQ(progress.Kind(), WORK_ERROR);
    EXPECT_EQ(host.messages, (std::vector<int>{WM_WORK_ERROR, WM_WORK_ERROR}));

    for (const auto& [kind, message] : std::vector<std::pair<int, int>>{{WORK_DOWNLOAD, WM_WORK_DOWNLOAD},
                                                                        {WORK_PATCH, WM_WORK_PATCH},
                                                                        {WORK_FILECHECK, WM_WORK_FILECHECK},
                                                                        {WORK_UNINSTALL, WM_WORK_UNINSTALL},
                                                                        {3, 0}}) {
        EXPECT_EQ(CActionManager::MessageForKind(kind), message) << kind;
    }
}

} // namespace
