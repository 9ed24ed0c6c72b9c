#pragma once
// Keeps a transfer under a bandwidth limit in MiB per second by sleeping in 10 ms accounting windows.

#include <chrono>
#include <cstdint>
#include <functional>

class Throttle {
public:
    using Clock = std::function<uint64_t()>; // milliseconds
    using Sleep = std::function<void(uint64_t millis)>;

    explicit Throttle(int limitMiBPerSecond, Clock clock = {}, Sleep sleep = {});

    // Call after every received piece with its size.
    void received(uint64_t bytes);
    bool enabled() const { return m_allowance > 0; }

private:
    uint64_t m_allowance; // bytes per 10 ms
    Clock m_clock;
    Sleep m_sleep;
    uint64_t m_resetAt;
    uint64_t m_counted = 0;
};
