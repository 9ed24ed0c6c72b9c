#pragma once
// A stand-in for the window's thread in the benchmarks: every progress event is handed to a second thread
// and the job's thread waits until it has been read there, as the launcher's synchronous hand-over does.

#include "launcher/job/WorkProgress.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class BlockingHandOver {
public:
    BlockingHandOver() : m_thread([this] { loop(); }) {}
    ~BlockingHandOver()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    BlockingHandOver(const BlockingHandOver&) = delete;
    BlockingHandOver& operator=(const BlockingHandOver&) = delete;

    CWorkProgress::Sink sink()
    {
        return [this](const JobEvent& event) { handOver(event); };
    }
    uint64_t handled() const { return m_handled; }

private:
    void handOver(const JobEvent& event)
    {
        std::unique_lock lock(m_mutex);
        m_pending = &event;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_pending == nullptr; });
    }
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || m_pending != nullptr; });
            if (m_pending == nullptr)
                return;
            m_lastDone = m_pending->done;
            ++m_handled;
            m_pending = nullptr;
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    const JobEvent* m_pending = nullptr;
    bool m_quit = false;
    uint64_t m_handled = 0;
    uint64_t m_lastDone = 0;
    std::thread m_thread;
};
