#include "launcher/net/HttpClient.h"

#include "launcher/action/WorkProgress.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/Throttle.h"
#include "launcher/net/TransferCounters.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {

constexpr int kMaxRetries = 3; // four attempts in all
// Progress is handed to the window at most this often, and always at the end of a transfer.
constexpr uint64_t kNotifyIntervalMs = 50;

bool isGoodStatus(long status)
{
    return status == 200 || status == 206;
}

// One attempt of DownloadFile: the request, the local file and the receive loop.
class DownloadAttempt {
public:
    DownloadAttempt(const QString& url, QFile& file, uint64_t offset, uint64_t expected,
                    CWorkProgress* progress, int bandwidthLimit)
        : m_url(url), m_file(file), m_offset(offset), m_expected(expected), m_progress(progress),
          m_throttle(bandwidthLimit)
    {
    }

    enum class End { Complete, Incomplete, WrongStatus, RequestFailed };
    struct Outcome {
        End end;
        int code = 0;
        long status = 0;
        QString cause; // why a request failed or ended early, in words
    };

    Outcome run(CurlSession& session)
    {
        const uint64_t rangeEnd = m_offset == m_expected ? m_expected : m_expected - 1;
        session.prepareGet(m_url,
                           {QStringLiteral("Range: bytes=%1-%2").arg(m_offset).arg(rangeEnd).toLatin1()});
        curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &DownloadAttempt::onData);
        curl_easy_setopt(session.handle(), CURLOPT_WRITEDATA, this);
        m_session = &session;
        const CURLcode rc = session.perform();
        const long status = session.responseCode();
        if (!m_fileError.isEmpty())
            return {End::RequestFailed, MapCurlError(rc), status, m_fileError};
        if (status == 0)
            return {End::RequestFailed, MapCurlError(rc), 0, transferFailure(rc)};
        if (!isGoodStatus(status))
            return {End::WrongStatus, 0, status, QStringLiteral("HTTP %1 from %2").arg(status).arg(m_url)};
        if (!m_started)
            start();
        if (rc != CURLE_OK && !m_reachedSize)
            std::printf("Http read data error. %d\n", MapCurlError(rc));
        notify(true);
        if (m_offset == m_expected)
            return {End::Complete, 0, status, {}};
        return {End::Incomplete, 0, status,
                QStringLiteral("%1: the transfer ended after %2 of %3 bytes (%4)")
                    .arg(m_url)
                    .arg(m_offset)
                    .arg(m_expected)
                    .arg(QString::fromUtf8(curl_easy_strerror(rc)))};
    }

private:
    static size_t onData(char* data, size_t, size_t size, void* self)
    {
        return static_cast<DownloadAttempt*>(self)->received(data, size);
    }

    void start()
    {
        m_started = true;
        if (m_progress != nullptr) {
            m_progress->SetItemTotal(m_expected);
            m_progress->Notify();
            m_lastNotify = platform::tickCount();
        }
    }

    size_t received(const char* data, size_t size)
    {
        if (m_progress != nullptr && m_progress->CancelRequested()) {
            m_cancelled = true;
            return 0;
        }
        if (!m_started) {
            if (!isGoodStatus(m_session->responseCode()))
                return 0;
            start();
        }
        // The server may send more than announced; the file never holds more than the expected size.
        const uint64_t room = m_expected - m_offset;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, room));
        if (take > 0 && m_file.write(data, static_cast<qint64>(take)) != static_cast<qint64>(take)) {
            m_fileError = QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
            return 0;
        }
        m_offset += take;
        if (m_progress != nullptr && take > 0) {
            transferCounters().add(m_progress->Kind(), take);
            m_progress->SetItemDone(m_offset);
            notify(false);
        }
        m_throttle.received(take);
        if (m_offset == m_expected && take < size) {
            m_reachedSize = true;
            return 0;
        }
        return size;
    }

    void notify(bool final)
    {
        if (m_progress == nullptr)
            return;
        const uint64_t now = platform::tickCount();
        if (final || m_offset == m_expected || now - m_lastNotify >= kNotifyIntervalMs) {
            m_progress->Notify();
            m_lastNotify = now;
        }
    }

    QString m_url;
    QFile& m_file;
    uint64_t m_offset;
    uint64_t m_expected;
    CWorkProgress* m_progress;
    Throttle m_throttle;
    CurlSession* m_session = nullptr;
    bool m_started = false;
    bool m_reachedSize = false;
    bool m_cancelled = false;
    uint64_t m_lastNotify = 0;
    QString m_fileError;

    QString transferFailure(CURLcode rc) const
    {
        return QStringLiteral("%1: %2").arg(m_url, QString::fromUtf8(curl_easy_strerror(rc)));
    }

public:
    bool cancelled() const { return m_cancelled; }
};

// Opens the local file as a fresh download or, when it is still there, as a continued one.
uint64_t openLocalFile(QFile& file, CWorkProgress* progress)
{
    const bool downloadProgress = progress != nullptr && progress->Kind() == WORK_DOWNLOAD;
    if (file.exists()) {
        if (file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            const uint64_t offset = static_cast<uint64_t>(file.size());
            if (progress != nullptr) {
                transferCounters().set(progress->Kind(), offset);
                if (downloadProgress && progress->PageEventSent() != 1)
                    progress->SetPageEvent(PAGE_EVENT_CONTINUED_DOWNLOAD);
                progress->SetItemDone(offset);
                progress->Notify();
            }
            file.seek(static_cast<qint64>(offset));
            return offset;
        }
        file.remove();
    }
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        NoteFailureCause(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
        throw FileError(file.fileName());
    }
    if (downloadProgress && progress->PageEventSent() != 1)
        progress->SetPageEvent(PAGE_EVENT_FRESH_DOWNLOAD);
    return 0;
}

} // namespace

int DownloadFile(const QString& host, const QString& path, const QString& localFile, bool resume,
                 uint64_t expectedSize, CWorkProgress* progress, int bandwidthLimitMiB)
{
    const QString url = BuildUrl(host, path);
    // A wrong status is the server's answer, not a transport fault: logged, never retried, no file kept.
    // (A size query notes its own cause.)
    const auto wrongStatus = [&](long status, const QString& cause) {
        LogWrite(QStringLiteral("internet errror %1(%2)").arg(path).arg(status));
        if (!cause.isEmpty())
            NoteFailureCause(cause);
        QFile::remove(localFile);
        return 1;
    };
    int retries = 0;
    int lastCode = 1;
    for (;;) {
        const bool mayRetry = retries < kMaxRetries;
        ++retries;
        if (expectedSize == 0) {
            const FileSizeResult size = QueryFileSize(host, path);
            if (size.result != 0 && size.status != 0 && !isGoodStatus(size.status))
                return wrongStatus(size.status, {});
            if (size.result != 0) {
                if (mayRetry)
                    continue;
                return size.result;
            }
            expectedSize = size.size;
        }
        CurlSession session;
        if (!session.isValid()) {
            std::printf("Failed to initialize http session.\n");
            if (mayRetry)
                continue;
            return 1;
        }
        CreateFolderPath(localFile);
        if (!resume)
            QFile::remove(localFile);
        QFile file(localFile);
        const uint64_t offset = openLocalFile(file, progress);
        DownloadAttempt attempt(url, file, offset, expectedSize, progress, bandwidthLimitMiB);
        const DownloadAttempt::Outcome outcome = attempt.run(session);
        file.close();
        switch (outcome.end) {
        case DownloadAttempt::End::Complete:
            return 0;
        case DownloadAttempt::End::WrongStatus:
            return wrongStatus(outcome.status, outcome.cause);
        case DownloadAttempt::End::RequestFailed:
            lastCode = outcome.code;
            break;
        case DownloadAttempt::End::Incomplete:
            lastCode = 1;
            break;
        }
        if (!mayRetry || attempt.cancelled()) {
            NoteFailureCause(outcome.cause);
            return lastCode;
        }
    }
}

namespace {

struct SizeHeaders {
    std::optional<QByteArray> contentLength;

    static size_t onHeader(char* data, size_t, size_t size, void* self)
    {
        auto* headers = static_cast<SizeHeaders*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
        if (line.startsWith("HTTP/"))
            headers->contentLength.reset(); // a new response after a redirect
        else if (line.toLower().startsWith("content-length:"))
            headers->contentLength = line.mid(15).trimmed();
        return size;
    }
    // Refusing the first body byte ends the transfer once the headers are in.
    static size_t stopAtBody(char*, size_t, size_t, void*) { return 0; }
};

} // namespace

FileSizeResult QueryFileSize(const QString& host, const QString& path)
{
    CurlSession session;
    if (!session.isValid())
        return {1, 0};
    SizeHeaders headers;
    const QString url = BuildUrl(host, path);
    session.prepareGet(url);
    curl_easy_setopt(session.handle(), CURLOPT_HEADERFUNCTION, &SizeHeaders::onHeader);
    curl_easy_setopt(session.handle(), CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &SizeHeaders::stopAtBody);
    const CURLcode rc = session.perform();
    // Stopping at the first body byte is how the headers-only read ends; anything else before the
    // headers arrived is a failure.
    const long status = session.responseCode();
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && status != 0)) {
        NoteFailureCause(QStringLiteral("%1: %2").arg(url, QString::fromUtf8(curl_easy_strerror(rc))));
        return {MapCurlError(rc), 0, status};
    }
    if (!isGoodStatus(status)) {
        NoteFailureCause(QStringLiteral("HTTP %1 from %2").arg(status).arg(url));
        return {1, 0, status};
    }
    if (!headers.contentLength) {
        NoteFailureCause(QStringLiteral("%1: HTTP %2 without a Content-Length").arg(url).arg(status));
        return {HTTP_ERROR_HEADER_NOT_FOUND, 0, status};
    }
    bool ok = false;
    const qulonglong size = headers.contentLength->toULongLong(&ok, 10);
    return {0, ok ? size : 0, status};
}

namespace {

struct TextBody {
    QByteArray bytes;
    bool tooLarge = false;

    static size_t onData(char* data, size_t, size_t size, void* self)
    {
        auto* body = static_cast<TextBody*>(self);
        if (body->bytes.size() + static_cast<qsizetype>(size) > kFetchTextLimit) {
            body->tooLarge = true;
            return 0;
        }
        body->bytes.append(data, static_cast<qsizetype>(size));
        return size;
    }
};

} // namespace

TextResult FetchText(const QString& host, const QString& path, bool htmlAllowed)
{
    CurlSession session;
    if (!session.isValid())
        return {1, {}};
    TextBody body;
    session.prepareGet(BuildUrl(host, path));
    curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &TextBody::onData);
    curl_easy_setopt(session.handle(), CURLOPT_WRITEDATA, &body);
    const CURLcode rc = session.perform();
    if (body.tooLarge)
        return {HTTP_ERROR_BODY_TOO_LARGE, {}};
    if (rc != CURLE_OK && session.responseCode() == 0)
        return {MapCurlError(rc), {}};
    TextResult result{0, QString::fromUtf8(body.bytes)};
    if (!htmlAllowed && result.text.contains(QLatin1String("<html>")))
        result.result = 2;
    return result;
}

bool CreateFolderPath(const QString& path)
{
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path[i] != QLatin1Char('/') && path[i] != QLatin1Char('\\'))
            continue;
        const QString prefix = path.left(i + 1);
        if (QFileInfo(prefix).isDir())
            continue;
        if (!QDir().mkdir(prefix))
            return false;
    }
    return true;
}
