#include "launcher/job/WorkThread.h"
#include "RecordingStream.h"
#include "launcher/base/PlayerLanguage.h"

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

TEST(ProgressStream, AJobsEventsCarryItsFiguresAndAStepInsideItHandsThemBack)
{
    RecordingStream stream;
    stream.Started(WORK_PATCH, 1000, PAGE_EVENT_INSTALLED);
    stream.AddNetworkBytes(300);
    stream.Progress(300, 1000); // the job's first progress goes out at once
    stream.SetItem(QStringLiteral("2.JRP"));
    stream.Progress();         // a new item goes out at once
    stream.SetItem(QString()); // an empty name keeps the last one
    stream.SetItem(QStringLiteral("2.JRP"));
    stream.Progress(1000, 1000); // the total is reached: goes out at once

    stream.Started(WORK_FILECHECK, 3);
    stream.Progress(3, 3);
    stream.Finished();
    EXPECT_EQ(stream.Kind(), WORK_PATCH);
    EXPECT_EQ(stream.Done(), 1000u);
    stream.Finished();

    struct Expected {
        JobEventType type;
        int kind;
        uint64_t done;
        uint64_t network;
        const char* item;
    };
    const Expected expected[] = {
        {JOB_STARTED, WORK_PATCH, 0, 0, ""},           {JOB_PROGRESS, WORK_PATCH, 300, 300, ""},
        {JOB_PROGRESS, WORK_PATCH, 300, 300, "2.JRP"}, {JOB_PROGRESS, WORK_PATCH, 1000, 300, "2.JRP"},
        {JOB_STARTED, WORK_FILECHECK, 0, 0, ""},       {JOB_PROGRESS, WORK_FILECHECK, 3, 0, ""},
        {JOB_FINISHED, WORK_FILECHECK, 3, 0, ""},      {JOB_FINISHED, WORK_PATCH, 1000, 300, "2.JRP"},
    };
    const std::vector<JobEvent> events = stream.Events();
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].done, expected[i].done) << i;
        EXPECT_EQ(events[i].networkBytes, expected[i].network) << i;
        EXPECT_EQ(events[i].item, QString::fromLatin1(expected[i].item)) << i;
        EXPECT_EQ(events[i].pageEvent,
                  expected[i].kind == WORK_PATCH ? PAGE_EVENT_INSTALLED : PAGE_EVENT_NONE)
            << i;
    }
}

TEST(ProgressStream, AFailureKeepsTheJobsEarlierDetail)
{
    RecordingStream stream;
    class ErrorItem : public CWorkImp {
    public:
        using CWorkImp::CWorkImp;
        int Run() override { return 1; }
    } item(&stream);
    stream.Started(WORK_PATCH);
    item.ReportError(605, Message::Verbatim("3.JRP"));
    item.ReportError(610);
    const JobEvent failed = stream.Last(JOB_FAILED);
    EXPECT_EQ(failed.errorCode, 610);
    EXPECT_EQ(failed.errorDetail.In(LANG_ENGLISH), QStringLiteral("3.JRP"));
    EXPECT_EQ(failed.kind, WORK_PATCH);
    stream.Started(WORK_UNINSTALL);
    item.ReportError(703);
    EXPECT_TRUE(stream.Last(JOB_FAILED).errorDetail.IsEmpty()) << "a new job starts without one";
}

} // namespace
