#pragma once
// The pause before the next attempt of a request that failed on its connection. It grows from one retry
// to the next and carries a random share: a web server that restarts for a few seconds is waited out,
// and the launchers it cut off do not all come back in the same instant. The retries of one request wait
// about HttpTimeouts::retrySpan in all.

#include <chrono>
#include <functional>

// Sleeps for `pause`; false as soon as stopRequested answers true (asked every 50 ms).
bool WaitUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stopRequested);

class RetryBackoff {
public:
    // retries: how many retries the request has at most.
    explicit RetryBackoff(int retries);

    // The pause before retry number `retry` (1 for the first): its share of the span grows with the
    // number, and varies by up to 15 % either way.
    std::chrono::milliseconds delay(int retry) const;
    // Waits that pause; false as soon as stopRequested answers true (asked every 50 ms).
    bool wait(int retry, const std::function<bool()>& stopRequested = {}) const;

private:
    int m_retries;
    std::chrono::milliseconds m_span;
};
