#pragma once
// A stand-in for the run's thread in the benchmarks: a second thread with an event loop, to which the job's
// progress stream is handed by the run's own hand-over (CJobHandOver), as the launcher's window receives
// it.

#include "launcher/action/JobHandOver.h"
#include "launcher/job/WorkProgress.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>

class RunThreadHandOver {
public:
    RunThreadHandOver()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        m_handOver = std::make_unique<CJobHandOver>(&m_context, [this](const JobEvent&) { ++m_handled; });
    }
    ~RunThreadHandOver()
    {
        // Ends as the run does, on its own thread: what still waits is dropped.
        QMetaObject::invokeMethod(
            &m_context, [this] { m_handOver->Shutdown(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    RunThreadHandOver(const RunThreadHandOver&) = delete;
    RunThreadHandOver& operator=(const RunThreadHandOver&) = delete;

    CWorkProgress::Sink sink()
    {
        return [this](const JobEvent& event) { m_handOver->Send(event); };
    }
    // The events the run's thread handled so far.
    uint64_t handled() const { return m_handled.load(); }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<CJobHandOver> m_handOver;
    std::atomic<uint64_t> m_handled{0};
};
