/*
 * Runs a function on the context object's thread and blocks the calling thread until it has run
 * there or Shutdown() lets it go. A Shared block holds the mutex, the condition and the shutdown
 * flag, and Run() posts a lambda holding the block through a queued connection and waits on the
 * condition. The lambda checks the flag, runs the function and marks done, so a lambda that runs
 * after this object is gone still has the block to work on.
 */
#include "launcher/action/BlockingCall.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

struct CBlockingCall::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool shutdown = false;
};

CBlockingCall::CBlockingCall(QObject* context) : m_context(context), m_shared(std::make_shared<Shared>()) {}

CBlockingCall::~CBlockingCall()
{
    Shutdown();
}

bool CBlockingCall::Run(const std::function<void()>& function)
{
    if (QThread::currentThread() == m_context->thread()) {
        if (m_shared->shutdown)
            return false;
        function();
        return true;
    }
    // Kept in shared pointers because after a shutdown the queued lambda may still run once Run()
    // has returned, and it must still have somewhere to write.
    auto done = std::make_shared<bool>(false);
    auto ran = std::make_shared<bool>(false);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->shutdown)
            return false;
    }
    std::shared_ptr<Shared> shared = m_shared;
    QMetaObject::invokeMethod(
        m_context,
        [shared, function, done, ran] {
            bool stopped;
            {
                std::lock_guard lock(shared->mutex);
                stopped = shared->shutdown;
            }
            // The window's thread is the only one that sets shutdown, so it cannot change while this runs.
            if (!stopped) {
                function();
                *ran = true;
            }
            std::lock_guard lock(shared->mutex);
            *done = true;
            shared->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_shared->mutex);
    // Wakes on the lambda's done mark or on Shutdown(); the result is true only when the lambda
    // actually called the function.
    m_shared->changed.wait(lock, [&] { return *done || m_shared->shutdown; });
    return *done && *ran;
}

void CBlockingCall::Shutdown()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->shutdown = true;
    m_shared->changed.notify_all();
}
