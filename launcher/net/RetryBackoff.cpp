/*
 * Works out the pause before each retry as a growing share of the retry span from
 * CurrentHttpTimeouts(), times a random factor between 0.85 and 1.15. It waits that pause in
 * sleeps of at most 50 ms, so a stop request ends the wait early.
 */
#include "launcher/net/RetryBackoff.h"

#include "launcher/net/CurlSession.h"

#include <QRandomGenerator>
#include <algorithm>
#include <thread>

RetryBackoff::RetryBackoff(int retries)
    : m_retries(std::max(1, retries)), m_span(CurrentHttpTimeouts().retrySpan)
{
}

std::chrono::milliseconds RetryBackoff::delay(int retry) const
{
    // Retry k of n waits k / (1 + 2 + ... + n) of the span: 1/6, 2/6 and 3/6 of it for three retries.
    const int k = std::clamp(retry, 1, m_retries);
    // 2k / (n(n+1)) equals k / (1 + ... + n). With n = 3 and k = 2 it gives 4/12 = 1/3 of the
    // span, and the shares of all n retries add up to the whole span before jitter.
    const double share = 2.0 * k / (static_cast<double>(m_retries) * (m_retries + 1));
    const double jitter = 0.85 + 0.3 * QRandomGenerator::global()->generateDouble();
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(m_span.count()) * share * jitter));
}

bool RetryBackoff::wait(int retry, const std::function<bool()>& stopRequested) const
{
    return WaitUnlessStopped(delay(retry), stopRequested);
}

bool WaitUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stopRequested)
{
    // The clamp to 50 ms bounds how late a stop request is noticed.
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (stopRequested && stopRequested())
            return false;
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}
