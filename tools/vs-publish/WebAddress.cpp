/*
 * Parses an http or https address given on the command line into a WebAddress and writes its host
 * and port back in the forms URLs and server names need.
 */
#include "WebAddress.h"

#include <QUrl>

QString WebAddress::hostForUrl() const
{
    // QUrl gives an IPv6 host without brackets, and only such a host contains a colon.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QString WebAddress::authority() const
{
    return portGiven ? server() : hostForUrl();
}

QString WebAddress::server() const
{
    return QStringLiteral("%1:%2").arg(hostForUrl()).arg(port);
}

bool ParseWebAddress(const QString& text, const QString& option, WebPath path, WebAddress& address,
                     QString& error)
{
    const QUrl parsed(text, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // With WebPath::Refused only an empty path or a bare slash passes.
    const bool pathRefused = path == WebPath::Refused && !(parsed.path().isEmpty() || parsed.path() == "/");
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https") ||
        parsed.hasQuery() || parsed.hasFragment() || !parsed.userInfo().isEmpty() || pathRefused) {
        const QString form =
            path == WebPath::Allowed ? QStringLiteral("HOST[:PORT][/PATH]") : QStringLiteral("HOST[:PORT]");
        error = QStringLiteral("%1 takes http://%2 or https://%2, not '%3'").arg(option, form, text);
        return false;
    }
    address.tls = scheme == "https";
    address.host = parsed.host();
    address.portGiven = parsed.port() != -1;
    address.port = parsed.port(address.tls ? 443 : 80);
    address.path = parsed.path(QUrl::FullyEncoded);
    while (address.path.endsWith(QLatin1Char('/')))
        address.path.chop(1);
    return true;
}
