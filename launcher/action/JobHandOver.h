#pragma once
// How a job's events reach the run's thread from the worker. A progress event is posted and the worker goes
// on at once: a view shows the latest figures, so a progress event still waiting when a newer one comes is
// replaced by it, and the run's thread being busy (painting, under load) never holds the transfer. Any
// other event (started, finished, failed) waits until the run has handled it, after the progress posted
// before it: a box that the event opens holds the job until the player answers. Once Shutdown() has run
// (on the run's thread, before the run goes away), nothing more is handled and waiting workers return.

#include "launcher/action/BlockingCall.h"
#include "launcher/job/WorkProgress.h"

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>

class CJobHandOver {
public:
    using Handler = std::function<void(const JobEvent&)>;
    // context: an object of the run's thread, which must outlive this; handler: called there with each
    // event.
    CJobHandOver(QObject* context, Handler handler);
    CJobHandOver(const CJobHandOver&) = delete;
    CJobHandOver& operator=(const CJobHandOver&) = delete;

    // Any thread; on the run's own thread the event is handled at once.
    void Send(const JobEvent& event);
    void Shutdown();

private:
    // On the run's thread: the progress event still waiting, if any.
    void HandleWaitingProgress();

    QObject* m_context;
    Handler m_handler;
    CBlockingCall m_blocking;
    std::mutex m_mutex;
    std::optional<JobEvent> m_waiting; // posted, not yet handled
    bool m_shutdown = false;
};
