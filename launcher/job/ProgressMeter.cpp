/*
 * Keeps a job's start time and done count, and derives its figures from them on each Update. Start
 * must come first; Hold and Release shift the start so paused time is left out.
 */
#include "launcher/job/ProgressMeter.h"

#include <algorithm>

void CProgressMeter::Start(uint64_t nowMs, uint64_t done)
{
    m_startMs = m_lastRefreshMs = nowMs;
    m_startDone = done;
    m_heldSinceMs.reset();
    m_figures = JobFigures{};
    m_figures.done = done;
}

int CProgressMeter::Percent(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    return static_cast<int>(
        std::min<double>(static_cast<double>(done) * 100.0 / static_cast<double>(total), 100.0));
}

const JobFigures& CProgressMeter::Update(uint64_t nowMs, uint64_t done, uint64_t total, uint64_t networkBytes)
{
    m_figures.done = done;
    m_figures.total = total;
    m_figures.networkBytes = networkBytes;
    m_figures.percent = Percent(done, total);
    // The min keeps a clock reading earlier than the start at 0 instead of wrapping.
    m_figures.elapsedMs = nowMs - std::min(nowMs, m_startMs);
    // Between refreshes only the counts and percent change; speed and remaining time keep their
    // last values.
    if (nowMs < m_lastRefreshMs + kRefreshMs)
        return m_figures;
    m_lastRefreshMs = nowMs;
    // At least kRefreshMs have passed since the start here, as Start sets both times alike and
    // Release shifts both equally.
    const uint64_t elapsed = m_figures.elapsedMs;
    if (networkBytes > 0)
        m_figures.bytesPerSecond = networkBytes * 1000 / elapsed;
    const uint64_t advanced = networkBytes > 0 ? networkBytes : done - std::min(done, m_startDone);
    const uint64_t pace = advanced * 1000 / elapsed;
    // Example: 600000 network bytes after 3000 ms is a pace of 200000/s; with 600000 of 2000000
    // done, 7 seconds remain.
    if (pace > 0 && total != 0)
        m_figures.remainingSeconds = (total - std::min(total, done)) / pace;
    return m_figures;
}

const JobFigures& CProgressMeter::Finish(uint64_t nowMs)
{
    m_figures.percent = 100;
    // A total below the done count, or unknown as 0, leaves done as it was.
    m_figures.done = std::max(m_figures.done, m_figures.total);
    m_figures.elapsedMs = nowMs - std::min(nowMs, m_startMs);
    m_figures.remainingSeconds = 0;
    return m_figures;
}

void CProgressMeter::Hold(uint64_t nowMs)
{
    if (!m_heldSinceMs)
        m_heldSinceMs = nowMs;
}

void CProgressMeter::Release(uint64_t nowMs)
{
    if (!m_heldSinceMs)
        return;
    const uint64_t held = nowMs - std::min(nowMs, *m_heldSinceMs);
    m_heldSinceMs.reset();
    // Both move by the held time, so the pace and the next refresh go on as if the hold never
    // happened.
    m_startMs += held;
    m_lastRefreshMs += held;
}
