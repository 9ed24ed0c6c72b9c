#pragma once
// The progress stream of a run's jobs. A job says what happens as typed events: it started, it made
// progress (done of total, and the bytes that came over the network), it finished or it failed. Each event
// goes, on the job's thread, to the sink the run gave; the run hands it to its own thread, where a progress
// event is handled when the thread gets to it (the latest one) and any other before the sink returns. Nothing
// else carries a job's figures: speed and remaining time are worked out from these events alone
// (ProgressMeter.h).

#include "launcher/base/MessageTable.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

enum WorkKind { WORK_NONE = 0, WORK_DOWNLOAD = 1, WORK_PATCH = 4, WORK_FILECHECK = 8, WORK_UNINSTALL = 22 };

// How a job began, for the launcher page's start event.
enum PageEvent {
    PAGE_EVENT_NONE = 0,
    PAGE_EVENT_FRESH_DOWNLOAD = 1,
    PAGE_EVENT_CONTINUED_DOWNLOAD = 2,
    PAGE_EVENT_INSTALLED = 3
};

enum JobEventType { JOB_STARTED, JOB_PROGRESS, JOB_FINISHED, JOB_FAILED };

struct JobEvent {
    JobEventType type = JOB_PROGRESS;
    int kind = WORK_NONE;
    uint64_t done = 0;
    uint64_t total = 0;        // 0 while the job does not know it
    uint64_t networkBytes = 0; // body bytes that came over the network since the job started
    QString item;              // the file or entry being worked on; empty before the first
    int pageEvent = PAGE_EVENT_NONE;
    int errorCode = 0;   // JOB_FAILED: the code the player is shown, with its detail
    Message errorDetail; // what fills the code's "%s": a text as it came, or words the view looks up
};

class CWorkProgress {
public:
    using Sink = std::function<void(const JobEvent&)>;
    // Progress events go out at most this often; the first of a job, the first with a new item and the
    // one that reaches the total always go.
    static constexpr uint64_t kProgressIntervalMs = 50;

    CWorkProgress() = default;
    explicit CWorkProgress(Sink sink) : m_sink(std::move(sink)) {}
    CWorkProgress(const CWorkProgress&) = delete;
    CWorkProgress& operator=(const CWorkProgress&) = delete;

    // A job begins. A step that runs inside a job (the archive check inside the patch job) starts and
    // finishes as a job of its own kind; its end brings the stream back to the enclosing job's figures.
    void Started(int kind, uint64_t total = 0, int pageEvent = PAGE_EVENT_NONE);
    void Progress(uint64_t done, uint64_t total);
    // The current figures again, for a new item name.
    void Progress();
    void Finished();
    // The job stops on an error the player is shown (an empty detail keeps an earlier one of this job).
    void Failed(int code, const Message& detail = {});

    // Shown with the next event; an empty name keeps the previous one.
    void SetItem(const QString& name);
    // How the job began, once it knows; goes with every later event of this job.
    void SetPageEvent(int event) { m_job.pageEvent = event; }
    // Any thread: a transfer of the job (or one it runs ahead) received these body bytes.
    void AddNetworkBytes(uint64_t bytes) { m_networkBytes.fetch_add(bytes, std::memory_order_relaxed); }

    int Kind() const { return m_job.kind; }
    uint64_t Done() const { return m_job.done; }
    uint64_t Total() const { return m_job.total; }

    // Asks the job to end soon; transfers and the patch engine stop at their next piece.
    void RequestCancel() { m_cancel = true; }
    bool CancelRequested() const { return m_cancel.load(); }
    // The player's pause holds a job's own work (an apply, a check) between two of its steps, as it holds
    // the transfers: returns once the pause ends, or false when the job is asked to end instead.
    bool HoldWhilePaused() const;

private:
    void Emit(JobEventType type);

    Sink m_sink;
    JobEvent m_job;
    std::atomic<uint64_t> m_networkBytes{0};
    std::vector<JobEvent> m_outer; // the jobs a step runs inside, innermost last
    uint64_t m_lastProgressMs = 0;
    uint64_t m_sentDone = 0;
    bool m_progressSent = false;
    bool m_itemChanged = false;
    std::atomic<bool> m_cancel{false};
};
