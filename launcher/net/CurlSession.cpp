/*
 * Holds process-wide HTTP settings used by every libcurl session: timeouts, a certificate bundle
 * and the player's proxy, each under its own mutex. A CurlSession copies them when it is
 * constructed, so a later change reaches only sessions made after it. A session is used through
 * prepareGet() and then perform(). perform() logs secure failures, and failureText() turns a
 * CURLcode into words that name a failing proxy in place of the origin. MapCurlError() reduces
 * CURLcodes to the launcher's HTTP_ERROR codes. ProxyFor() resolves the proxy from the player's
 * setting and the environment variables curl reads.
 */
#include "launcher/net/CurlSession.h"

#include "launcher/base/LogFile.h"
#include "launcher/net/TransferGate.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QList>
#include <QUrl>
#include <mutex>
#include <sys/socket.h>

namespace {

// Each global is read and written only under its mutex, because sessions are built on several
// threads.
std::mutex g_timeoutMutex;
HttpTimeouts g_timeouts;
std::mutex g_caMutex;
QByteArray g_caBundle; // the system's roots plus the publisher's authority; empty: libcurl's default
QByteArray g_extraCa;  // the publisher's authority alone
std::mutex g_proxyMutex;
QByteArray g_proxy; // the player's proxy; empty: the environment's

// A missing or unreadable file gives an empty array, which SetHttpExtraCaFile then rejects for
// lacking a certificate.
QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This shares MapCurlError's grouping, so the log line and the player's error code agree on what
// counts as a secure failure.
bool IsSecureFailure(CURLcode code)
{
    return MapCurlError(code) == HTTP_ERROR_SECURE_FAILURE;
}

// Failures that, with a proxy in the way, are the proxy's: it could not be reached, refused the
// connection or the tunnel, or closed it before the origin's answer came.
bool IsProxyFailure(CURLcode code)
{
    // Every code here except CURLE_COULDNT_RESOLVE_PROXY and CURLE_PROXY can also come from the
    // origin. failureText blames the proxy only when ProxyFor finds one for the URL.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

QString environmentValue(const char* name)
{
    // The value is trimmed, so a variable holding only spaces counts as unset.
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

// no_proxy as curl reads it: "*", or host names (and their subdomains) separated by commas.
bool bypassesProxy(const QString& host)
{
    // The lowercase name wins, and the uppercase one is read only when the lowercase one is empty.
    QString list = environmentValue("no_proxy");
    if (list.isEmpty())
        list = environmentValue("NO_PROXY");
    for (QString entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // A leading dot is dropped, so ".host.test" and "host.test" both match "host.test" and
        // "cdn.host.test". "badhost.test" does not match, because a suffix match needs the dot.
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (!entry.isEmpty() && (host == entry || host.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init must run once before any handle is made, and it is not itself thread-safe.
    // The once_flag serialises the constructor and SetHttpExtraCaFile.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Sessions read these values only in their constructor, so a change affects later sessions only.
void SetHttpTimeouts(const HttpTimeouts& timeouts)
{
    std::lock_guard lock(g_timeoutMutex);
    g_timeouts = timeouts;
}

HttpTimeouts CurrentHttpTimeouts()
{
    std::lock_guard lock(g_timeoutMutex);
    return g_timeouts;
}

// An empty path clears both arrays, which restores libcurl's default bundle, and returns true. A
// file without a PEM certificate returns false and keeps the previous setting.
bool SetHttpExtraCaFile(const QString& pemPath)
{
    QByteArray bundle;
    QByteArray extra;
    if (!pemPath.isEmpty()) {
        extra = ReadWholeFile(pemPath);
        if (!extra.contains("-----BEGIN CERTIFICATE-----"))
            return false;
        initCurlOnce();
        // A blob replaces libcurl's bundle, so the system's roots go in first: the publisher's authority
        // is added, not substituted.
        const char* systemBundle = curl_version_info(CURLVERSION_NOW)->cainfo;
        // When libcurl has no default bundle path, the blob holds only the publisher's authority.
        // The newline keeps two PEM blocks apart when the system file lacks a final one.
        if (systemBundle != nullptr)
            bundle = ReadWholeFile(QString::fromLocal8Bit(systemBundle)) + '\n';
        bundle += extra;
    }
    std::lock_guard lock(g_caMutex);
    g_caBundle = bundle;
    g_extraCa = extra;
    return true;
}

QByteArray HttpExtraCaPem()
{
    std::lock_guard lock(g_caMutex);
    return g_extraCa;
}

void SetHttpProxy(const QString& proxy)
{
    std::lock_guard lock(g_proxyMutex);
    // The proxy is kept as UTF-8 bytes because CURLOPT_PROXY takes a C string; an empty value
    // means the environment decides.
    g_proxy = proxy.trimmed().toUtf8();
}

QString ProxyShownName(const QString& proxy)
{
    // By its text, so that a setting too broken for QUrl loses its password all the same.
    const QString text = proxy.trimmed();
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    const qsizetype authority = scheme < 0 ? 0 : scheme + 3;
    const qsizetype path = text.indexOf(QLatin1Char('/'), authority);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), path < 0 ? -1 : path);
    return at < authority ? text : text.left(authority) + text.mid(at + 1);
}

QString CheckProxySetting(const QString& proxy)
{
    const QString text = proxy.trimmed();
    // Empty is valid and means no setting of the player's own.
    if (text.isEmpty())
        return {};
    static const QStringList kSchemes{QStringLiteral("http"),   QStringLiteral("https"),
                                      QStringLiteral("socks4"), QStringLiteral("socks4a"),
                                      QStringLiteral("socks5"), QStringLiteral("socks5h")};
    // Text without a scheme is checked as http, so "px.test:3128" passes.
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    if (!url.isValid() || url.host().isEmpty() || !kSchemes.contains(url.scheme().toLower()))
        return QStringLiteral("%1 is not a proxy such as http://host:port or socks5h://host:port")
            .arg(ProxyShownName(text));
    // Only a socks proxy written with its scheme must name a port; an http one may leave it out.
    if (url.port() <= 0 && text.contains(QLatin1String("://")) &&
        url.scheme().startsWith(QLatin1String("socks")))
        return QStringLiteral("%1 names no port").arg(ProxyShownName(text));
    return {};
}

QString ProxyFor(const QString& url)
{
    const QUrl target(url);
    // no_proxy is checked first, so it exempts a host from the player's setting as well.
    if (bypassesProxy(target.host().toLower()))
        return {};
    {
        std::lock_guard lock(g_proxyMutex);
        if (!g_proxy.isEmpty())
            return QString::fromUtf8(g_proxy);
    }
    const QByteArray scheme = target.scheme().toLower().toLatin1();
    QString proxy = environmentValue(scheme + "_proxy");
    // Like curl, this does not read uppercase HTTP_PROXY.
    if (proxy.isEmpty() && scheme != "http")
        proxy = environmentValue(scheme.toUpper() + "_PROXY");
    if (proxy.isEmpty())
        proxy = environmentValue("all_proxy");
    if (proxy.isEmpty())
        proxy = environmentValue("ALL_PROXY");
    return proxy;
}

// A code not listed here, including an abort from the progress callback, maps to
// HTTP_ERROR_INTERNAL.
int MapCurlError(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        return HTTP_ERROR_OUT_OF_MEMORY;
    case CURLE_OPERATION_TIMEDOUT:
        return HTTP_ERROR_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HTTP_ERROR_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HTTP_ERROR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return HTTP_ERROR_CANNOT_CONNECT;
    case CURLE_TOO_MANY_REDIRECTS:
        return HTTP_ERROR_REDIRECT_FAILED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HTTP_ERROR_CONNECTION_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HTTP_ERROR_SECURE_FAILURE;
    default:
        return HTTP_ERROR_INTERNAL;
    }
}

CurlSession::CurlSession()
{
    initCurlOnce();
    m_curl = curl_easy_init();
    if (m_curl == nullptr)
        return;
    m_userAgent = QStringLiteral("QZSESSION_%1").arg(platform::tickCount32()).toLatin1();
    const HttpTimeouts timeouts = CurrentHttpTimeouts();
    curl_easy_setopt(m_curl, CURLOPT_USERAGENT, m_userAgent.constData());
    // Up to 10 redirects are followed, and one more ends with CURLE_TOO_MANY_REDIRECTS, which maps
    // to HTTP_ERROR_REDIRECT_FAILED.
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
    // Without this, libcurl may use signals for its timeouts, which is unusable with transfers on
    // several threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // "No data for the stall time" ends the attempt: fewer than 1 byte per second over that window.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The stall time is rounded up to whole seconds with a minimum of 1: 30000 ms gives 30, 1500
    // gives 2, and 0 gives 1.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME,
                     std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000)));
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, TransferBufferSize());
    // The transfer callback runs only while NOPROGRESS is 0, and it is the only way m_abort can
    // stop a transfer.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlSession::onTransferInfo);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    // The buffer is a member, so it outlives every perform() on this handle.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorText);
    {
        std::lock_guard lock(g_proxyMutex);
        if (!g_proxy.isEmpty())
            curl_easy_setopt(m_curl, CURLOPT_PROXY, g_proxy.constData());
    }
    std::lock_guard lock(g_caMutex);
    if (!g_caBundle.isEmpty()) {
        // CURL_BLOB_COPY makes libcurl keep its own copy, so the lock is needed only for this
        // call.
        curl_blob blob{g_caBundle.data(), static_cast<size_t>(g_caBundle.size()), CURL_BLOB_COPY};
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

int CurlSession::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* session = static_cast<CurlSession*>(self);
    // A non-zero return makes libcurl abort the transfer at its next callback.
    return session->m_abort && session->m_abort() ? 1 : 0;
}

void CurlSession::shareTransferCap(int connections)
{
    // 0 or a negative count is raised to 1 before the receive buffer is derived from it.
    m_capConnections = std::max(1, connections);
    curl_easy_setopt(m_curl, CURLOPT_SOCKOPTFUNCTION, &CurlSession::onSocket);
    curl_easy_setopt(m_curl, CURLOPT_SOCKOPTDATA, this);
}

int CurlSession::onSocket(void* self, curl_socket_t socket, curlsocktype purpose)
{
    // Only the connection sockets of the transfer get the larger receive buffer.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    const int buffer =
        static_cast<int>(TransferReceiveBuffer(static_cast<CurlSession*>(self)->m_capConnections));
    // A buffer the system refuses leaves the kernel's own: the transfer still works, only less smoothly.
    if (buffer > 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return CURL_SOCKOPT_OK;
}

CurlSession::~CurlSession()
{
    if (m_headers != nullptr)
        curl_slist_free_all(m_headers);
    if (m_curl != nullptr)
        curl_easy_cleanup(m_curl);
}

void CurlSession::prepareGet(const QString& url, const QList<QByteArray>& extraHeaders)
{
    m_url = url.toUtf8();
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    // libcurl uses the list without copying it, so the old one is freed only when it is replaced;
    // the last one is freed in the destructor.
    if (m_headers != nullptr) {
        curl_slist_free_all(m_headers);
        m_headers = nullptr;
    }
    m_headers = curl_slist_append(m_headers, "Cache-Control: no-cache");
    m_headers = curl_slist_append(m_headers, "Pragma: no-cache");
    for (const QByteArray& header : extraHeaders)
        m_headers = curl_slist_append(m_headers, header.constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
}

CURLcode CurlSession::perform()
{
    // The buffer is cleared so failureText never reports a message left from an earlier attempt.
    m_errorText[0] = '\0';
    const CURLcode code = curl_easy_perform(m_curl);
    reportSecureFailure(code);
    return code;
}

void CurlSession::reportSecureFailure(CURLcode code) const
{
    if (!IsSecureFailure(code))
        return;
    const char* url = nullptr;
    // The URL after redirects names the host that failed, with the requested one as the fallback.
    curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url);
    LogWrite(QStringLiteral("secure connection to %1 failed: %2")
                 .arg(QString::fromUtf8(url ? url : m_url.constData()), failureText(code)));
}

QString CurlSession::failureText(CURLcode code) const
{
    // A proxy that cannot be reached is named, not the origin it was to reach.
    if (IsProxyFailure(code)) {
        // ProxyFor is used so that a proxy taken from the environment is named too, without its
        // password.
        const QString proxy = ProxyFor(QString::fromUtf8(m_url));
        if (!proxy.isEmpty())
            return QStringLiteral("the proxy %1 failed: %2")
                .arg(ProxyShownName(proxy),
                     QString::fromUtf8(m_errorText[0] != '\0' ? m_errorText : curl_easy_strerror(code)));
    }
    // For these the library's own words name the cause ("Operation too slow. Less than 1 bytes/sec
    // transferred the last 30 seconds", "Maximum (10) redirects followed"); its text for the code does not.
    const bool detailed =
        IsSecureFailure(code) || code == CURLE_OPERATION_TIMEDOUT || code == CURLE_TOO_MANY_REDIRECTS;
    const QString text =
        QString::fromUtf8(detailed && m_errorText[0] != '\0' ? m_errorText : curl_easy_strerror(code));
    // A stall then reads, for example, "time-out: Operation too slow. Less than 1 bytes/sec
    // transferred the last 30 seconds".
    if (code == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("time-out: %1").arg(text);
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return QStringLiteral("the server redirects in a loop: %1").arg(text);
    return text;
}

long CurlSession::responseCode() const
{
    // This stays 0 when no response was received.
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}
