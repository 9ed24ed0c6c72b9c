/*
 * Counts received bytes in windows. A window closes once more than 10 ms have passed, or once the
 * allowance is exceeded after at least 1 ms, which also keeps the division nonzero. If the
 * window's rate in bytes per 10 ms is above the allowance, it sleeps until the window's average
 * falls back to the allowance, then starts a new window.
 */
#include "launcher/net/Throttle.h"

#include "platform/SystemInfo.h"

#include <thread>

Throttle::Throttle(int limitMiBPerSecond, Clock clock, Sleep sleep)
    : m_allowance(limitMiBPerSecond > 0 ? static_cast<uint64_t>(limitMiBPerSecond) * 1048576u / 100u : 0),
      m_clock(clock ? std::move(clock) : Clock(&platform::tickCount)),
      m_sleep(sleep ? std::move(sleep)
                    : Sleep([](uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })),
      m_resetAt(m_clock())
{
}

void Throttle::received(uint64_t bytes)
{
    if (!enabled())
        return;
    m_counted += bytes;
    const uint64_t elapsed = m_clock() - m_resetAt;
    if (!(elapsed > 10 || (m_counted > m_allowance && elapsed > 0)))
        return;
    const uint64_t rate = m_counted * 10 / elapsed;
    if (rate > m_allowance) {
        // Stretches the window to elapsed × rate / allowance. For example, 20 ms at twice the
        // allowance sleeps 20 ms more.
        const double wait =
            static_cast<double>(elapsed) * static_cast<double>(rate) / static_cast<double>(m_allowance) -
            static_cast<double>(elapsed);
        m_sleep(static_cast<uint64_t>(wait));
    }
    m_resetAt = m_clock();
    m_counted = 0;
}
