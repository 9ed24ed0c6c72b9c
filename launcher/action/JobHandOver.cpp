/*
 * Carries job events from the worker to the run's thread. A progress event sent from another
 * thread goes into a single waiting slot, and at most one queued call empties that slot. Every
 * other event, and any event sent on the run's thread, goes through the blocking call, which first
 * handles any progress still waiting, so the order of events is kept.
 */
#include "launcher/action/JobHandOver.h"

#include <QThread>

CJobHandOver::CJobHandOver(QObject* context, Handler handler)
    : m_context(context), m_handler(std::move(handler)), m_blocking(context)
{
}

void CJobHandOver::Send(const JobEvent& event)
{
    const bool progressFromElsewhere =
        event.type == JOB_PROGRESS && QThread::currentThread() != m_context->thread();
    if (!progressFromElsewhere) {
        m_blocking.Run([this, &event] {
            HandleWaitingProgress();
            m_handler(event);
        });
        return;
    }
    bool callWaits;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        callWaits = m_waiting.has_value();
        m_waiting = event;
    }
    // At most one call waits in the run's queue; it handles whichever event is the latest when it runs.
    if (!callWaits)
        QMetaObject::invokeMethod(
            m_context, [this] { HandleWaitingProgress(); }, Qt::QueuedConnection);
}

void CJobHandOver::HandleWaitingProgress()
{
    std::optional<JobEvent> waiting;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        // Swapped out under the lock so the handler runs unlocked while a newer event can fill the
        // slot meanwhile.
        waiting.swap(m_waiting);
    }
    if (waiting)
        m_handler(*waiting);
}

void CJobHandOver::Shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        m_waiting.reset();
    }
    m_blocking.Shutdown();
}
