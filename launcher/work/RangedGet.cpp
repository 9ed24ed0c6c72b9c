/*
 * Fetches one byte range per call over the curl session the constructor sets up. Each get arms a
 * fresh Transfer as curl's header and body callbacks. The headers are checked once, and each body
 * piece is counted, folded into a CRC-32 and handed to the caller's function. After perform, a
 * callback's recorded error wins over curl's result, then come unchecked headers, then a byte
 * count other than the one asked.
 */
#include "launcher/work/RangedGet.h"

#include "launcher/net/Endpoint.h"
#include "launcher/work/Container.h"

#include <optional>

namespace {

// What one transfer has learnt so far; the header checks stop it before any body byte is taken.
struct Transfer {
    uint64_t requested = 0;
    const RangedGet::DataFunction* data = nullptr;
    int error = RANGED_OK;
    bool headersChecked = false;
    long status = 0;
    std::optional<long long> contentLength;
    uint64_t received = 0;
    uint32_t crc = 0;

    bool checkHeaders()
    {
        headersChecked = true;
        // Example: 206 with Content-Length 4096, for 4096 bytes asked, passes. A 404 gives 3404,
        // and a 200 carrying the whole file fails on its length.
        if (status == 0)
            error = RANGED_NO_STATUS;
        else if (status != 200 && status != 206)
            error = RANGED_STATUS_BASE + static_cast<int>(status);
        else if (!contentLength)
            error = RANGED_NO_LENGTH;
        else if (requested == 0)
            error = RANGED_UNEXPECTED_LENGTH;
        else if (*contentLength <= 0)
            error = RANGED_EMPTY_LENGTH;
        else if (static_cast<uint64_t>(*contentLength) != requested)
            error = RANGED_WRONG_LENGTH;
        return error == RANGED_OK;
    }

    static size_t onHeader(char* line, size_t, size_t size, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray text = QByteArray(line, static_cast<qsizetype>(size)).trimmed();
        if (text.startsWith("HTTP/")) {
            // The status is the second word of the status line, as in "HTTP/1.1 206 Partial
            // Content". Each new status line forgets the length, so that of a redirect or an
            // interim response is never taken for the final one's.
            t->status = text.split(' ').value(1).toLong();
            t->contentLength.reset();
        } else if (text.toLower().startsWith("content-length:")) {
            bool ok = false;
            const long long value = text.mid(15).trimmed().toLongLong(&ok);
            if (ok)
                t->contentLength = value;
        } else if (text.isEmpty() && !(t->status >= 300 && t->status < 400) && t->status != 100) {
            // End of the final response's headers.
            if (!t->checkHeaders())
                return 0;
        }
        return size;
    }

    static size_t onData(char* data, size_t, size_t size, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        // Returning fewer bytes than given makes curl abort the transfer. The error kept in the
        // Transfer is then what get reports, ahead of curl's own result.
        if (!t->headersChecked && !t->checkHeaders())
            return 0;
        t->received += size;
        t->crc = container::Crc32(t->crc, data, size);
        if (!(*t->data)(data, size, t->received)) {
            t->error = RANGED_REFUSED;
            return 0;
        }
        return size;
    }
};

// A failure before any status line came counts as no response, and one after it as a failed read.
int transportError(CURLcode rc, const Transfer& transfer)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return RANGED_CONNECT_FAILED;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return RANGED_REQUEST_FAILED;
    case CURLE_SEND_ERROR:
        return RANGED_SEND_FAILED;
    default:
        return transfer.status == 0 ? RANGED_NO_RESPONSE : RANGED_READ_FAILED;
    }
}

} // namespace

RangedGet::RangedGet(const QString& host, uint16_t port)
{
    Endpoint endpoint = ParseHostSetting(host);
    // The port is added unless the host already names one, or it is plain http on port 80. So
    // https on 443 still gets ":443".
    if (!endpoint.authority.contains(QLatin1Char(':')) &&
        !(endpoint.scheme == QLatin1String("http") && port == 80))
        endpoint.authority += QStringLiteral(":%1").arg(port);
    m_base = endpoint.scheme + QLatin1String("://") + endpoint.authority + endpoint.basePath;
    if (m_session.isValid()) {
        curl_easy_setopt(m_session.handle(), CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(m_session.handle(), CURLOPT_DNS_CACHE_TIMEOUT, 60L);
        curl_easy_setopt(m_session.handle(), CURLOPT_LOW_SPEED_TIME, 10L);
        curl_easy_setopt(m_session.handle(), CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(m_session.handle(), CURLOPT_USERAGENT, "VessariaOnline HTTP Client/1.0");
    }
}

int RangedGet::get(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
                   uint32_t* crc32)
{
    if (!m_session.isValid())
        return RANGED_INIT_FAILED;
    // The end is inclusive: 50 bytes from offset 100 ask for begin=100&end=149.
    const uint64_t last = length == 0 ? first : first + length - 1;
    m_session.prepareGet(
        BuildUrl(m_base, QStringLiteral("%1?begin=%2&end=%3").arg(path).arg(first).arg(last)));
    Transfer transfer;
    transfer.requested = length;
    transfer.data = &data;
    CURL* curl = m_session.handle();
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = m_session.perform();
    if (transfer.error != RANGED_OK)
        return transfer.error;
    if (rc != CURLE_OK)
        return transportError(rc, transfer);
    // Covers a transfer whose headers were never checked, as when the last response seen was a
    // redirect, whose header end the callback skips.
    if (!transfer.headersChecked && !transfer.checkHeaders())
        return transfer.error;
    // Any count other than the one asked fails, even when curl reported success.
    if (transfer.received != length)
        return RANGED_READ_FAILED;
    if (crc32 != nullptr)
        *crc32 = transfer.crc;
    return RANGED_OK;
}
