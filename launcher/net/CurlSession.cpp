#include "launcher/net/CurlSession.h"

#include "launcher/base/LogFile.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QList>
#include <mutex>

namespace {

std::mutex g_timeoutMutex;
HttpTimeouts g_timeouts;
std::mutex g_caMutex;
QByteArray g_caBundle; // the system's roots plus the publisher's authority; empty: libcurl's default
QByteArray g_extraCa;  // the publisher's authority alone

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsSecureFailure(CURLcode code)
{
    return MapCurlError(code) == HTTP_ERROR_SECURE_FAILURE;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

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
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // "No data for the stall time" ends the attempt: fewer than 1 byte per second over that window.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME,
                     std::max<long>(1, static_cast<long>((timeouts.stall.count() + 999) / 1000)));
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlSession::onTransferInfo);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorText);
    std::lock_guard lock(g_caMutex);
    if (!g_caBundle.isEmpty()) {
        curl_blob blob{g_caBundle.data(), static_cast<size_t>(g_caBundle.size()), CURL_BLOB_COPY};
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

int CurlSession::onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* session = static_cast<CurlSession*>(self);
    return session->m_abort && session->m_abort() ? 1 : 0;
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
    curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url);
    LogWrite(QStringLiteral("secure connection to %1 failed: %2")
                 .arg(QString::fromUtf8(url ? url : m_url.constData()), failureText(code)));
}

QString CurlSession::failureText(CURLcode code) const
{
    // For these the library's own words name the cause ("Operation too slow. Less than 1 bytes/sec
    // transferred the last 30 seconds", "Maximum (10) redirects followed"); its text for the code does not.
    const bool detailed =
        IsSecureFailure(code) || code == CURLE_OPERATION_TIMEDOUT || code == CURLE_TOO_MANY_REDIRECTS;
    const QString text =
        QString::fromUtf8(detailed && m_errorText[0] != '\0' ? m_errorText : curl_easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("time-out: %1").arg(text);
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return QStringLiteral("the server redirects in a loop: %1").arg(text);
    return text;
}

long CurlSession::responseCode() const
{
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}
