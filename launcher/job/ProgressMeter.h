#pragma once
// The one place that turns a job's progress events into what a player reads: percentage, speed and
// remaining time. Speed is the bytes that came over the network per second since the job started; the
// remaining time is what is left of the total at the rate the job advances (its network speed when it
// moves bytes over the network, its own pace otherwise). Both are worked out afresh at most once a second
// and keep their last figures in between, so a display does not flicker.

#include <cstdint>
#include <optional>

struct JobFigures {
    int percent = 0; // 0..100; 0 while the total is unknown
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t networkBytes = 0;
    uint64_t elapsedMs = 0;
    std::optional<uint64_t> bytesPerSecond;   // none before the first second or without network bytes
    std::optional<uint64_t> remainingSeconds; // none until a pace is known
};

class CProgressMeter {
public:
    static constexpr uint64_t kRefreshMs = 1000;

    // The job started at nowMs with `done` already done (a resumed job): that part is not its pace.
    void Start(uint64_t nowMs, uint64_t done = 0);
    // The job's figures at nowMs.
    const JobFigures& Update(uint64_t nowMs, uint64_t done, uint64_t total, uint64_t networkBytes);
    // The job has ended: everything done, nothing remaining.
    const JobFigures& Finish(uint64_t nowMs);
    // The player held the job from Hold() to Release(): that time is no part of its pace, so that its
    // speed and remaining time go on from where they were. A second Hold() keeps the first one's start.
    void Hold(uint64_t nowMs);
    void Release(uint64_t nowMs);
    const JobFigures& Figures() const { return m_figures; }

    // P = done × 100 ÷ total, 0..100 (0 without a total).
    static int Percent(uint64_t done, uint64_t total);

private:
    uint64_t m_startMs = 0;
    uint64_t m_startDone = 0;
    uint64_t m_lastRefreshMs = 0;
    std::optional<uint64_t> m_heldSinceMs;
    JobFigures m_figures;
};
