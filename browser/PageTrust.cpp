#include "browser/PageTrust.h"

#include "browser/ClientApp.h"
#include "launcher/base/LogFile.h"

namespace browser {

namespace {

// A log line per refused origin is enough, but a page can make up any number of origins.
constexpr int kMaxLoggedOrigins = 100;

// The schemes whose documents have an origin of scheme, host and port; -1 for the others.
int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String(ClientApp::kFallbackScheme))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

QString PageTrust::OriginOf(const QUrl& url)
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return QStringLiteral("file://");
    // Other schemes (another program's, about:, data:) give the engine's documents no origin to share.
    const int port = defaultPort(scheme);
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (port < 0 || host.isEmpty())
        return {};
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(url.port(port));
}

void PageTrust::SetLauncherPage(const QUrl& address)
{
    m_addresses.clear();
    m_origins.clear();
    QList<QUrl> addresses{address};
    if (m_servedAs) {
        const QUrl served = m_servedAs(address);
        if (!served.isEmpty())
            addresses.append(served);
    }
    for (const QUrl& candidate : addresses) {
        const QString origin = OriginOf(candidate);
        if (origin.isEmpty())
            continue;
        m_addresses.append(candidate.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                              QUrl::RemoveUserInfo));
        m_origins.insert(origin);
    }
}

bool PageTrust::Trusts(const QUrl& url) const
{
    const QString origin = OriginOf(url);
    return !origin.isEmpty() && m_origins.contains(origin);
}

void PageTrust::NoteRefused(const QUrl& url)
{
    QString origin = OriginOf(url);
    if (origin.isEmpty())
        origin = url.scheme().left(32) + QLatin1Char(':');
    if (m_refused.contains(origin) || m_refused.size() >= kMaxLoggedOrigins)
        return;
    m_refused.insert(origin);
    LogWrite(QStringLiteral("Pages of %1 get no app object and their page messages are refused: only the "
                            "launcher page's origin talks to the launcher")
                 .arg(origin.left(200)));
}

QStringList PageTrust::TrustedAddresses() const
{
    QStringList addresses;
    for (const QUrl& address : m_addresses)
        addresses.append(address.toString(QUrl::FullyEncoded));
    return addresses;
}

} // namespace browser
