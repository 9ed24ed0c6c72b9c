/*
 * Keeps each host's running count, failures in a row, back-off end and last failure under one
 * mutex, and ranks hosts for choose() from that state. Callers bracket each request with started()
 * and ended(), then report failed() or served(), which move the back-off that later choose() calls
 * see. leaveOut() sets a bit in m_leftOut that all() and choose() skip from then on.
 * CheckMirrorSetting checks one setting through ParseHostSetting and a strict QUrl parse.
 */
#include "launcher/net/HostPool.h"

#include "launcher/net/Endpoint.h"
#include "launcher/net/RetryBackoff.h"

#include <QUrl>
#include <algorithm>
#include <tuple>

// Settings are compared after trimming, so "host" and " host " count once. The cap keeps every
// index within a 32-bit HostSet.
HostPool::HostPool(const QStringList& hosts, int backoffSteps) : m_backoffSteps(std::max(1, backoffSteps))
{
    for (const QString& host : hosts) {
        const QString setting = host.trimmed();
        const bool listed = std::any_of(m_hosts.begin(), m_hosts.end(),
                                        [&](const Host& known) { return known.setting == setting; });
        if (setting.isEmpty() || listed || m_hosts.size() == kMaxHosts)
            continue;
        Host entry;
        entry.setting = setting;
        m_hosts.push_back(entry);
    }
}

HostPool::Choice HostPool::choose(HostSet avoid, HostSet exclude, int perHostLimit) const
{
    const std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    Choice best;
    // Lower is better: waiting out a back-off, then failed on by this request already, then the number of
    // requests running, then the pool's order.
    std::tuple<std::chrono::steady_clock::duration, bool, int, int> bestRank{};
    bool slotComing = false; // a host that answers runs all it may: one of its requests ends soon
    for (int i = 0; i < size(); ++i) {
        const Host& host = m_hosts[static_cast<size_t>(i)];
        // A default backoffEnd lies in the past, so a host that never failed waits zero.
        const auto wait = std::max(host.backoffEnd - now, std::chrono::steady_clock::duration::zero());
        if (((exclude | m_leftOut) & bit(i)) != 0)
            continue;
        // A full host is skipped, but one not backing off marks that a slot will free up.
        if (perHostLimit > 0 && host.running >= perHostLimit) {
            slotComing = slotComing || wait == std::chrono::steady_clock::duration::zero();
            continue;
        }
        const auto rank = std::make_tuple(wait, (avoid & bit(i)) != 0, host.running, i);
        if (best.host < 0 || rank < bestRank) {
            best.host = i;
            bestRank = rank;
        }
    }
    if (best.host >= 0)
        best.wait = std::chrono::ceil<std::chrono::milliseconds>(std::get<0>(bestRank));
    // A back-off that would outlast a running request yields host -1, so the caller waits for a
    // free slot instead.
    if (best.wait.count() > 0 && slotComing)
        return {};
    return best;
}

void HostPool::started(int host)
{
    const std::lock_guard lock(m_mutex);
    ++m_hosts[static_cast<size_t>(host)].running;
}

void HostPool::ended(int host)
{
    const std::lock_guard lock(m_mutex);
    Host& h = m_hosts[static_cast<size_t>(host)];
    // Clamped so an unmatched ended() cannot push the count below zero.
    h.running = std::max(0, h.running - 1);
}

void HostPool::failed(int host, const QString& why)
{
    const std::lock_guard lock(m_mutex);
    Host& h = m_hosts[static_cast<size_t>(host)];
    h.lastFailure = why;
    const auto now = std::chrono::steady_clock::now();
    // The reason is still recorded, but the count and the back-off end stay as they are.
    if (h.backoffEnd > now)
        return;
    // With 3 steps the count goes 1, 2, 3 and then stays at 3, so the last pause repeats.
    h.failuresInRow = std::min(h.failuresInRow + 1, m_backoffSteps);
    h.backoffEnd = now + RetryBackoff(m_backoffSteps).delay(h.failuresInRow);
}

void HostPool::served(int host)
{
    const std::lock_guard lock(m_mutex);
    // Only the count is reset; a back-off already running still holds choose() off this host until
    // it ends.
    m_hosts[static_cast<size_t>(host)].failuresInRow = 0;
}

bool HostPool::leaveOut(int host, const QString& why)
{
    const std::lock_guard lock(m_mutex);
    // True when the host is the only one still in use: it stays, and why is not kept.
    if ((all() & ~bit(host)) == 0)
        return false;
    m_hosts[static_cast<size_t>(host)].lastFailure = why;
    m_leftOut |= bit(host);
    return true;
}

QString HostPool::failures() const
{
    const std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const Host& host : m_hosts) {
        if (!host.lastFailure.isEmpty())
            lines << host.lastFailure;
    }
    return lines.join(QLatin1String("; "));
}

QString CheckMirrorSetting(const QString& host)
{
    const Endpoint endpoint = ParseHostSetting(host);
    if (endpoint.scheme != QLatin1String("http") && endpoint.scheme != QLatin1String("https"))
        return QStringLiteral("only http and https are allowed, not %1").arg(endpoint.scheme);
    // Rebuilt without any object, so only the setting itself is checked.
    const QUrl url(endpoint.scheme + QLatin1String("://") + endpoint.authority + endpoint.basePath,
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("it names no host");
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QStringLiteral("a user name, a query or a fragment is not allowed");
    return {};
}
