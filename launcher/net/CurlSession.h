#pragma once
// One libcurl easy handle with the options every request of the launcher shares: a fresh fetch past any
// cache, the session's user agent, redirects followed, and time-outs so that a stalled server cannot
// hang a job.

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <curl/curl.h>
#include <functional>

struct HttpTimeouts {
    std::chrono::milliseconds connect{60000};
    // An attempt that receives nothing for this long is aborted.
    std::chrono::milliseconds stall{30000};
    // What the retries of one request wait in all (RetryBackoff), so that a server restart of a few
    // seconds fails no run.
    std::chrono::milliseconds retrySpan{10000};
};
void SetHttpTimeouts(const HttpTimeouts& timeouts);
HttpTimeouts CurrentHttpTimeouts();

// Trusts a publisher's own certificate authority (a PEM file) beside the system's roots for every later
// session; an empty path goes back to the system's roots alone. Certificates are always checked. False,
// with nothing changed, when the file cannot be read or holds no certificate.
bool SetHttpExtraCaFile(const QString& pemPath);
// The authority SetHttpExtraCaFile added (PEM text), empty when none was.
QByteArray HttpExtraCaPem();

// The proxy of every later session ("http://host:port", "socks5h://host:port", ...), which overrides
// http_proxy, https_proxy and all_proxy (no_proxy still names hosts reached directly); empty: those
// variables as curl reads them.
void SetHttpProxy(const QString& proxy);
// Why a proxy setting cannot be used, in words; empty when it can (an empty setting included).
QString CheckProxySetting(const QString& proxy);
// A proxy as it may be shown and logged: without the user name and password it may carry.
QString ProxyShownName(const QString& proxy);
// The proxy a request for url goes through: the setting, else the variables as curl reads them (for http
// only the lower-case http_proxy, then all_proxy); empty when none, or when no_proxy names the host.
QString ProxyFor(const QString& url);

// Windows-style codes for transport failures, so that what the player sees does not depend on the
// transfer library.
enum HttpErrorCode {
    HTTP_ERROR_OUT_OF_MEMORY = 8,
    HTTP_ERROR_BODY_TOO_LARGE = 122,
    HTTP_ERROR_TIMEOUT = 12002,
    HTTP_ERROR_INTERNAL = 12004,
    HTTP_ERROR_INVALID_URL = 12005,
    HTTP_ERROR_NAME_NOT_RESOLVED = 12007,
    HTTP_ERROR_CANNOT_CONNECT = 12029,
    HTTP_ERROR_CONNECTION_ERROR = 12030,
    HTTP_ERROR_HEADER_NOT_FOUND = 12150,
    HTTP_ERROR_REDIRECT_FAILED = 12156,
    HTTP_ERROR_SECURE_FAILURE = 12175,
};
int MapCurlError(CURLcode code);

class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    bool isValid() const { return m_curl != nullptr; }
    CURL* handle() const { return m_curl; }

    // Asked while a transfer runs (at least once a second, also while nothing arrives): true ends it at once
    // (CURLE_ABORTED_BY_CALLBACK). None: transfers end only by themselves.
    void setAbortCheck(std::function<bool()> abort) { m_abort = std::move(abort); }

    // The sockets this session opens get the receive buffer of TransferReceiveBuffer(connections) for the
    // cap set when each is opened, fixed before it connects so that the window scale it announces fits
    // the buffer. A socket keeps its buffer for its life: the transfers end when the cap changes
    // (TransferCapChanges) and go on over new ones.
    void shareTransferCap(int connections);

    // A GET of url with the shared headers plus the given extra ones.
    void prepareGet(const QString& url, const QList<QByteArray>& extraHeaders = {});
    CURLcode perform();
    long responseCode() const;
    // Logs why a secure connection failed (certificate not trusted, wrong host name, ...); other
    // results are left to the caller. perform() does it itself; a multi-handle driver calls it.
    void reportSecureFailure(CURLcode code) const;
    // Why the last perform() failed, in words: for a secure connection the reason itself (untrusted
    // authority, host name, ...), which the library's text for the code leaves out.
    QString failureText(CURLcode code) const;

private:
    static int onTransferInfo(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int onSocket(void* self, curl_socket_t socket, curlsocktype purpose);

    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    QByteArray m_url;
    QByteArray m_userAgent;
    char m_errorText[CURL_ERROR_SIZE] = {};
    std::function<bool()> m_abort;
    int m_capConnections = 1;
};
