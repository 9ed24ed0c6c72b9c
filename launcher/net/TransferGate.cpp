#include "launcher/net/TransferGate.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
// Waits are cut into slices this long so that a pause or a stop is noticed in time.
constexpr auto kSlice = std::chrono::milliseconds(50);
constexpr long kUncappedBuffer = 512L * 1024L;
constexpr long kSmallestBuffer = 16L * 1024L;
// Below this a socket's window no longer holds a few full segments (64 KiB ones on loopback), and a low cap
// would wait on the peer's acknowledgements rather than on the cap.
constexpr long kSmallestReceiveBuffer = 64L * 1024L;

TokenBucket& sharedBucket()
{
    static TokenBucket bucket;
    return bucket;
}

std::atomic<bool> g_paused{false};
std::atomic<uint64_t> g_capChanges{0};

// Sleeps for the time given in slices; false when a pause or `stop` cut it short.
bool sleepUnlessStopped(std::chrono::nanoseconds wait, const std::function<bool()>& stop)
{
    const SteadyClock::time_point end = SteadyClock::now() + wait;
    for (;;) {
        if (g_paused.load() || (stop && stop()))
            return false;
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(end - now, kSlice));
    }
}

} // namespace

std::optional<uint64_t> ParseTransferRate(const QString& text)
{
    static const QRegularExpression kRate(QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?)\\s*([kKmMgGtT]?)\\s*$"));
    if (text.trimmed().isEmpty())
        return 0;
    const QRegularExpressionMatch match = kRate.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double number = match.captured(1).toDouble();
    const QString suffix = match.captured(2).toUpper();
    const int shift = suffix == QLatin1String("K")   ? 10
                      : suffix == QLatin1String("M") ? 20
                      : suffix == QLatin1String("G") ? 30
                      : suffix == QLatin1String("T") ? 40
                                                     : 0;
    const double bytes = std::floor(number * std::ldexp(1.0, shift));
    if (!std::isfinite(bytes) || bytes >= 1e18)
        return std::nullopt;
    return static_cast<uint64_t>(bytes);
}

QString TransferRateText(uint64_t bytesPerSecond)
{
    static const char* const kUnits[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    auto value = static_cast<double>(bytesPerSecond);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // Whole numbers stay whole: a cap of 8M reads "8 MiB/s".
    const bool whole = std::abs(value - std::round(value)) < 0.05;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', whole ? 0 : 1).arg(QLatin1String(kUnits[unit]));
}

void SetTransferRateLimit(uint64_t bytesPerSecond)
{
    const uint64_t before = sharedBucket().rate();
    sharedBucket().setRate(bytesPerSecond);
    if (bytesPerSecond != before)
        ++g_capChanges;
}

uint64_t TransferCapChanges()
{
    return g_capChanges.load();
}

uint64_t TransferRateLimit()
{
    return sharedBucket().rate();
}

long TransferBufferSize()
{
    const uint64_t rate = TransferRateLimit();
    if (rate == 0)
        return kUncappedBuffer;
    // About a twentieth of a second of the cap per piece.
    return std::clamp(static_cast<long>(std::min<uint64_t>(rate / 20, kUncappedBuffer)), kSmallestBuffer,
                      kUncappedBuffer);
}

long CappedReceiveBuffer(uint64_t bytesPerSecond, int connections, long systemLargest)
{
    if (bytesPerSecond == 0)
        return 0;
    const uint64_t share = std::max<uint64_t>(
        bytesPerSecond / 4 / static_cast<uint64_t>(std::max(1, connections)), kSmallestReceiveBuffer);
    // The system would cut a larger buffer down to its largest and still fix it there: a window too small
    // to fill the cap from a distant server. The kernel's own tuning does better then.
    if (systemLargest > 0 && share > static_cast<uint64_t>(systemLargest))
        return 0;
    return static_cast<long>(std::min<uint64_t>(share, 1u << 30));
}

long TransferReceiveBuffer(int connections)
{
    static const long systemLargest = [] {
        QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
        return limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLong() : 0L;
    }();
    return CappedReceiveBuffer(TransferRateLimit(), connections, systemLargest);
}

bool TakeTransferAllowance(uint64_t bytes, const std::function<bool()>& stop)
{
    if (TransferRateLimit() == 0)
        return !g_paused.load();
    return sleepUnlessStopped(sharedBucket().take(bytes), stop);
}

void PauseTransfers()
{
    g_paused = true;
}

void ResumeTransfers()
{
    g_paused = false;
}

bool TransfersPaused()
{
    return g_paused.load();
}

bool WaitWhilePaused(const std::function<bool()>& stop)
{
    while (g_paused.load()) {
        if (stop && stop())
            return false;
        std::this_thread::sleep_for(kSlice);
    }
    return true;
}

TokenBucket::TokenBucket(Clock clock) : m_clock(clock ? std::move(clock) : Clock(&SteadyClock::now)) {}

void TokenBucket::setRate(uint64_t bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_rate = bytesPerSecond;
    m_balance = static_cast<double>(bytesPerSecond) / 10.0;
    m_last = m_clock();
}

uint64_t TokenBucket::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

void TokenBucket::refill(SteadyClock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    if (seconds > 0)
        m_balance =
            std::min(m_balance + seconds * static_cast<double>(m_rate), static_cast<double>(m_rate) / 10.0);
}

std::chrono::nanoseconds TokenBucket::take(uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_rate == 0)
        return std::chrono::nanoseconds(0);
    refill(m_clock());
    m_balance -= static_cast<double>(bytes);
    if (m_balance >= 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<int64_t>(-m_balance / static_cast<double>(m_rate) * 1e9));
}
