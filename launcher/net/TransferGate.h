#pragma once
// What every transfer of the process obeys together: a cap on the bandwidth they take and a pause. The cap
// is one token bucket that all transfers draw from, however many run at once and on whatever thread, so
// that it holds for their sum; a cap split per transfer leaves bandwidth unused whenever one of them waits
// for its next request. A pause ends every transfer at its next piece or within a second while nothing
// arrives; the callers keep what they wrote and go on from there once the pause ends, without counting
// it as a failed attempt.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// curl's notation for --limit-rate: a number of bytes per second, optionally with a decimal part and a
// suffix K, M, G or T (powers of 1,024, either case). "0" and an empty text are no cap. None when the
// text is neither.
std::optional<uint64_t> ParseTransferRate(const QString& text);
// "8 MiB/s", "500 KiB/s", "1.5 MiB/s", "100 B/s".
QString TransferRateText(uint64_t bytesPerSecond);

// The cap in bytes per second for every later piece of every transfer; 0 takes it away.
void SetTransferRateLimit(uint64_t bytesPerSecond);
uint64_t TransferRateLimit();
// How much a transfer asks the network for at once: small enough under a cap that its pieces come evenly.
long TransferBufferSize();
// The receive buffer of a capped transfer's socket, one of `connections` that share the cap: a quarter of a
// second of the cap between them (the kernel doubles it; the window it opens fills the cap up to a 250 ms
// round trip), at least 64 KiB; 0 when no cap is set, or when the system's largest buffer
// (net.core.rmem_max, 208 KiB on a stock system) is smaller: the kernel's own tuning then. The cap paces
// what the transfers take from their sockets, and the kernel meanwhile grows a socket's buffer to what it
// saw taken and fills it at the link's speed: megabytes at a capped rate (bench/rate_cap).
long CappedReceiveBuffer(uint64_t bytesPerSecond, int connections, long systemLargest);
// The same for this process's cap on this system.
long TransferReceiveBuffer(int connections);
// How often the cap was changed so far. A transfer that began under an earlier count ends as after a pause
// and goes on over a new connection, whose receive buffer fits the new cap: the kernel grew the old one's
// for a higher rate (what it would take at once would cross the wire at the link's speed), or the old one's
// was fixed for a lower cap (it would keep the transfer below the new one on a distant server).
uint64_t TransferCapChanges();

// Called by a transfer with each piece it received: returns once the cap lets the next piece come. Returns
// at once (false) when the transfers are paused or `stop` says so while it waits.
bool TakeTransferAllowance(uint64_t bytes, const std::function<bool()>& stop = {});

void PauseTransfers();
void ResumeTransfers();
bool TransfersPaused();
// Returns when the pause ends (true) or `stop` says so (false); at once when nothing is paused.
bool WaitWhilePaused(const std::function<bool()>& stop);

// The bucket itself, with the clock given (the process-wide one above uses the steady clock).
class TokenBucket {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit TokenBucket(Clock clock = {});

    // Starts full, holding a tenth of a second of the rate: a transfer that waited may catch up that much.
    void setRate(uint64_t bytesPerSecond);
    uint64_t rate() const;
    // Takes the bytes (the balance may go below zero) and says how long the taker must wait before its
    // next piece: until the balance is back at zero.
    std::chrono::nanoseconds take(uint64_t bytes);

private:
    void refill(std::chrono::steady_clock::time_point now);

    Clock m_clock;
    mutable std::mutex m_mutex;
    uint64_t m_rate = 0;
    double m_balance = 0;
    std::chrono::steady_clock::time_point m_last;
};
