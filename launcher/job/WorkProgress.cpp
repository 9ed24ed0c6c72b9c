/*
 * Turns a job's calls into JobEvents for the run's sink. Started() pushes an enclosing job onto
 * m_outer, and Finished() pops it back with its own network-byte count. Progress() drops events
 * that come within kProgressIntervalMs of the last one, except the first, one with a new item, and
 * the first to reach the total. Emit() stamps every event with its type and the current network
 * bytes.
 */
#include "launcher/job/WorkProgress.h"

#include "launcher/net/TransferGate.h"
#include "platform/SystemInfo.h"

void CWorkProgress::Started(int kind, uint64_t total, int pageEvent)
{
    // The outer job's bytes are saved with it because the counter restarts for the inner step and
    // is restored in Finished().
    if (m_job.kind != WORK_NONE) {
        m_job.networkBytes = m_networkBytes.load();
        m_outer.push_back(m_job);
    }
    m_job = JobEvent{};
    m_job.kind = kind;
    m_job.total = total;
    m_job.pageEvent = pageEvent;
    m_networkBytes = 0;
    m_progressSent = false;
    m_sentDone = 0;
    Emit(JOB_STARTED);
}

void CWorkProgress::Progress(uint64_t done, uint64_t total)
{
    m_job.done = done;
    m_job.total = total;
    Progress();
}

void CWorkProgress::Progress()
{
    const uint64_t now = platform::tickCount();
    // With total 100 and 90 sent, done 100 goes out even within the interval; afterwards
    // m_sentDone is 100, so repeats are throttled again.
    const bool reachesTotal = m_job.total != 0 && m_job.done >= m_job.total && m_sentDone < m_job.total;
    if (m_progressSent && !reachesTotal && !m_itemChanged && now - m_lastProgressMs < kProgressIntervalMs)
        return;
    m_progressSent = true;
    m_lastProgressMs = now;
    m_sentDone = m_job.done;
    Emit(JOB_PROGRESS);
}

void CWorkProgress::Finished()
{
    Emit(JOB_FINISHED);
    if (m_outer.empty()) {
        m_job = JobEvent{};
        return;
    }
    m_job = m_outer.back();
    m_outer.pop_back();
    m_networkBytes = m_job.networkBytes;
    m_progressSent = false;
    // m_progressSent is cleared so the outer job's next progress event goes out without waiting
    // for the interval.
    m_sentDone = m_job.done;
}

void CWorkProgress::Failed(int code, const Message& detail)
{
    m_job.errorCode = code;
    if (!detail.IsEmpty())
        m_job.errorDetail = detail;
    Emit(JOB_FAILED);
}

void CWorkProgress::SetItem(const QString& name)
{
    if (name.isEmpty() || name == m_job.item)
        return;
    m_job.item = name;
    m_itemChanged = true;
}

void CWorkProgress::Emit(JobEventType type)
{
    m_job.type = type;
    m_job.networkBytes = m_networkBytes.load();
    // Any event clears the new-item flag, so a name change lets through only the next event.
    m_itemChanged = false;
    if (m_sink)
        m_sink(m_job);
}

bool CWorkProgress::HoldWhilePaused() const
{
    // The cancel is checked again after the wait, so a cancel that comes as the pause ends still
    // gives false.
    return WaitWhilePaused([this] { return CancelRequested(); }) && !CancelRequested();
}
