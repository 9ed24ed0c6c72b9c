#pragma once
// The one worker thread that runs the long jobs, and the base of every job.

#include "launcher/base/MessageTable.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CWorkProgress;

// A thread that calls Step() every wait interval until Step() returns 0 or the stop event is signalled.
class CWorkThreadImp {
public:
    CWorkThreadImp() = default;
    virtual ~CWorkThreadImp();
    CWorkThreadImp(const CWorkThreadImp&) = delete;
    CWorkThreadImp& operator=(const CWorkThreadImp&) = delete;

    virtual int Step() = 0;
    virtual void Finish(int stopItem) = 0;

    // Starts the thread and checks, after the start-check time, that it is still alive.
    bool StartThread(const QString& name, int intervalMs);
    // Signals the stop event and waits one wait interval; false (thread kept) when it has not ended.
    bool StopThread();
    bool IsRunning() const { return m_running.load(); }
    // There is no safe way to cut a thread off in the middle of its work on this platform: KillThread
    // signals the stop event, lets RequestStop() ask the current job to end, and waits for the thread.
    bool KillThread();

    bool HasThread() const { return m_thread.joinable(); }
    bool HasStopEvent() const { return m_hasStopEvent; }
    // How long StartThread() waits before it judges the thread alive (1,000 ms unless changed).
    void SetStartCheckMs(int ms) { m_startCheckMs = ms; }

protected:
    virtual void RequestStop() {}
    // Whether the routine could end before a stop (Step() returning 0). When it cannot, the start check
    // has nothing to find and StartThread() does not wait for it.
    virtual bool CanEndBeforeStop() const { return true; }

private:
    void Routine();
    bool WaitForStop(int ms);
    void Release();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopSignalled = false;
    bool m_hasStopEvent = false;
    bool m_ended = false;
    std::atomic<bool> m_running{false};
    int m_intervalMs = 100;
    int m_startCheckMs = 1000;
    QString m_name;
};

enum RunState { STATE_READY = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };

// A job. Run() does the whole job in one call and returns 1, or 0 when the launcher is to close.
class CWorkImp {
public:
    explicit CWorkImp(CWorkProgress* progress) : m_progress(progress) {}
    virtual ~CWorkImp() = default;
    CWorkImp(const CWorkImp&) = delete;
    CWorkImp& operator=(const CWorkImp&) = delete;

    virtual int Run() = 0;
    virtual void Stop() { SetRunState(STATE_FINISHED); }

    void SetRunState(int state) { m_runState.store(state); }
    int RunState() const { return m_runState.load(); }
    // Tells the run of an error the player is shown (an empty detail keeps an earlier one of this job).
    void ReportError(int code, const Message& detail = {});
    // Makes a running job end at its next piece of work (the launcher is closing).
    void Cancel();

protected:
    // Reports the error, ends the job and gives Run()'s result for a job that stops on an error: 0.
    int FailJob(int code, const Message& detail = {});

    CWorkProgress* m_progress;

private:
    std::atomic<int> m_runState{STATE_READY};
};

// The worker: runs the current item once, then idles until SetWork() brings the next one.
class CWorkThread : public CWorkThreadImp {
public:
    // Called on the worker thread when the launcher is to close (a job returned 0, or the worker ended).
    using CloseFunction = std::function<void()>;

    CWorkThread() = default;
    ~CWorkThread() override;

    void SetCloseFunction(CloseFunction close) { m_close = std::move(close); }
    bool Start(CWorkImp* item);
    bool SetWork(CWorkImp* item);
    CWorkImp* CurrentItem();

    int Step() override;
    void Finish(int stopItem) override;

protected:
    void RequestStop() override;
    // Only an item's Run() can end the routine; idle steps never do.
    bool CanEndBeforeStop() const override { return m_item.load() != nullptr; }

private:
    std::mutex m_itemLock;
    // Atomic so that RequestStop() can reach the job while the worker holds the item lock in Run().
    std::atomic<CWorkImp*> m_item{nullptr};
    CloseFunction m_close;
};
