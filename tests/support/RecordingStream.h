#pragma once
// A job's progress stream that keeps every event the job sent (from any thread), for tests to read.

#include "launcher/job/WorkProgress.h"

#include <functional>
#include <mutex>
#include <vector>

class RecordingStream : public CWorkProgress {
public:
    RecordingStream()
        : CWorkProgress([this](const JobEvent& event) {
              {
                  std::lock_guard lock(m_mutex);
                  m_events.push_back(event);
              }
              if (then)
                  then(event);
          })
    {
    }

    std::vector<JobEvent> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The last event of a type (and kind, unless WORK_NONE); a default event when there is none.
    JobEvent Last(JobEventType type, int kind = WORK_NONE) const
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
            if (it->type == type && (kind == WORK_NONE || it->kind == kind))
                return *it;
        }
        return {};
    }
    // The code of the last failure; 0 when the job reported none.
    int ErrorCode() const { return Last(JOB_FAILED).errorCode; }
    bool HasFinished(int kind) const { return Last(JOB_FINISHED, kind).kind == kind; }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    // Runs after each event is kept, on the job's thread (a test that stops the job at a chosen event).
    std::function<void(const JobEvent&)> then;

private:
    mutable std::mutex m_mutex;
    std::vector<JobEvent> m_events;
};
