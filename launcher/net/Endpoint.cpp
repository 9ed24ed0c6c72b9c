/*
 * Splits a host setting into scheme, authority and base path, and joins those with an object name
 * into the full address that BuildUrl gives to each request.
 */
#include "launcher/net/Endpoint.h"

#include <QUrl>

Endpoint ParseHostSetting(const QString& host)
{
    Endpoint endpoint;
    QString rest = host.trimmed();
    const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
    // Only a scheme with at least one character before "://" is taken; otherwise the scheme stays
    // at its default "http" and the whole text is parsed as authority and path.
    if (schemeEnd > 0) {
        endpoint.scheme = rest.left(schemeEnd).toLower();
        rest = rest.mid(schemeEnd + 3);
    }
    // The first slash ends the authority: "host:8080/base/x" gives authority "host:8080" and base
    // path "/base/x".
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    endpoint.authority = slash < 0 ? rest : rest.left(slash);
    endpoint.basePath = slash < 0 ? QString() : rest.mid(slash);
    return endpoint;
}

QString BuildUrl(const QString& host, const QString& object)
{
    const Endpoint endpoint = ParseHostSetting(host);
    QString path = endpoint.basePath + object;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // Keep every character that has a meaning in a request target; encode only what cannot stand there.
    const QByteArray encoded = QUrl::toPercentEncoding(path, "/?&=:@!$'()*+,;~-._%[]");
    return endpoint.scheme + QLatin1String("://") + endpoint.authority + QString::fromLatin1(encoded);
}
