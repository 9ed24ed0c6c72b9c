#include "launcher/job/WorkThread.h"

#include "launcher/base/LogFile.h"
#include "launcher/job/WorkProgress.h"

#include <chrono>

CWorkThreadImp::~CWorkThreadImp()
{
    // A derived class has already ended the thread; this only tidies up.
    StopThread();
}

bool CWorkThreadImp::StartThread(const QString& name, int intervalMs)
{
    if (m_thread.joinable())
        return false;
    m_name = name;
    m_intervalMs = intervalMs;
    {
        std::lock_guard lock(m_mutex);
        m_stopSignalled = false;
        m_ended = false;
        m_hasStopEvent = true;
    }
    m_running = true;
    try {
        m_thread = std::thread([this] { Routine(); });
    } catch (const std::system_error&) {
        m_running = false;
        Release();
        return false;
    }
    // A thread that ends at once has failed to start. One that cannot end before it is stopped would
    // only make the caller (the window's first step) wait the whole check time for nothing.
    const int checkMs = CanEndBeforeStop() ? m_startCheckMs : 0;
    std::unique_lock lock(m_mutex);
    if (m_cv.wait_for(lock, std::chrono::milliseconds(checkMs), [this] { return m_ended; })) {
        lock.unlock();
        m_thread.join();
        Release();
        return false;
    }
    return true;
}

bool CWorkThreadImp::StopThread()
{
    if (!m_thread.joinable()) {
        Release();
        return true;
    }
    std::unique_lock lock(m_mutex);
    m_stopSignalled = true;
    m_cv.notify_all();
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_ended; }))
        return false;
    lock.unlock();
    m_thread.join();
    Release();
    return true;
}

bool CWorkThreadImp::KillThread()
{
    if (!m_thread.joinable())
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_stopSignalled = true;
    }
    m_cv.notify_all();
    RequestStop();
    m_thread.join();
    Release();
    return true;
}

void CWorkThreadImp::Release()
{
    std::lock_guard lock(m_mutex);
    m_hasStopEvent = false;
    m_stopSignalled = false;
}

bool CWorkThreadImp::WaitForStop(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopSignalled; });
}

void CWorkThreadImp::Routine()
{
    for (;;) {
        try {
            if (WaitForStop(m_intervalMs))
                break;
            if (Step() == 0) {
                Finish(0);
                break;
            }
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral("work thread exception: %1").arg(QString::fromLocal8Bit(e.what())));
            Finish(1);
        } catch (...) {
            Finish(1);
        }
    }
    m_running = false;
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
}

void CWorkImp::ReportError(int code, const Message& detail)
{
    if (m_progress != nullptr)
        m_progress->Failed(code, detail);
}

int CWorkImp::FailJob(int code, const Message& detail)
{
    ReportError(code, detail);
    SetRunState(STATE_FINISHED);
    return 0;
}

void CWorkImp::Cancel()
{
    if (m_progress != nullptr)
        m_progress->RequestCancel();
}

CWorkThread::~CWorkThread()
{
    // Deleting a job that is still running would pull the ground from under it: the job is asked to
    // stop and the thread ends before the item goes.
    KillThread();
    std::lock_guard lock(m_itemLock);
    delete m_item.exchange(nullptr);
}

bool CWorkThread::Start(CWorkImp* item)
{
    if (IsRunning())
        return false;
    {
        std::lock_guard lock(m_itemLock);
        CWorkImp* previous = m_item.exchange(item);
        if (previous != item)
            delete previous;
    }
    return StartThread(QStringLiteral("Worker Thread"), 100);
}

bool CWorkThread::SetWork(CWorkImp* item)
{
    if (!IsRunning())
        return false;
    std::lock_guard lock(m_itemLock);
    CWorkImp* previous = m_item.exchange(item);
    if (previous != item)
        delete previous;
    if (item != nullptr)
        item->SetRunState(STATE_READY);
    return true;
}

CWorkImp* CWorkThread::CurrentItem()
{
    return m_item.load();
}

int CWorkThread::Step()
{
    std::lock_guard lock(m_itemLock);
    CWorkImp* item = m_item;
    if (item == nullptr || item->RunState() == STATE_FINISHED)
        return 1;
    return item->Run();
}

void CWorkThread::Finish(int stopItem)
{
    {
        std::lock_guard lock(m_itemLock);
        CWorkImp* item = m_item;
        if (item != nullptr) {
            item->SetRunState(STATE_FINISHED);
            if (stopItem != 0) {
                item->Stop();
                return;
            }
        }
    }
    if (m_close)
        m_close();
}

void CWorkThread::RequestStop()
{
    // Without the item lock: the worker holds it for the whole of Run(), and Stop() must reach the job.
    CWorkImp* item = m_item;
    if (item != nullptr && item->RunState() == STATE_RUNNING) {
        item->Cancel();
        item->Stop();
    }
}
