#include "launcher/net/HttpClient.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HostPool.h"
#include "launcher/net/RetryBackoff.h"
#include "launcher/net/Throttle.h"
#include "launcher/net/TransferGate.h"
#include "launcher/net/TransferObserver.h"
#include "platform/ConfinedFolder.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kMaxRetries = 3; // four attempts in all

bool isGoodStatus(long status)
{
    return status == 200 || status == 206;
}

// The response headers the client acts on. A redirect's next response starts a new set.
struct ResponseHeaders {
    std::optional<QByteArray> contentLength;
    QByteArray contentRange;
    QByteArray etag;
    QByteArray lastModified;

    static size_t onHeader(char* data, size_t, size_t size, void* self)
    {
        auto* headers = static_cast<ResponseHeaders*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (line.startsWith("HTTP/"))
            *headers = {};
        else if (colon <= 0)
            return size;
        else if (name == "content-length")
            headers->contentLength = value;
        else if (name == "content-range")
            headers->contentRange = value;
        else if (name == "etag")
            headers->etag = value;
        else if (name == "last-modified")
            headers->lastModified = value;
        return size;
    }
    // What names this version of the file for If-Range: a strong ETag, else the Last-Modified date; empty
    // when the server gave neither (such a download is never continued).
    QByteArray validator() const
    {
        if (!etag.isEmpty() && !etag.startsWith("W/"))
            return etag;
        return lastModified;
    }
    // "bytes FIRST-LAST/TOTAL": FIRST, or none.
    std::optional<uint64_t> rangeStart() const
    {
        static const QRegularExpression kRange(QStringLiteral("^bytes\\s+(\\d+)-\\d+/"));
        const QRegularExpressionMatch match = kRange.match(QString::fromLatin1(contentRange));
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toULongLong();
    }
    // The whole size after "/" ("bytes 0-0/TOTAL", "bytes */TOTAL"), or none ("/*" or no header).
    std::optional<uint64_t> rangeTotal() const
    {
        static const QRegularExpression kTotal(QStringLiteral("^bytes\\s+(\\*|\\d+-\\d+)/(\\d+)$"));
        const QRegularExpressionMatch match = kTotal.match(QString::fromLatin1(contentRange));
        if (!match.hasMatch())
            return std::nullopt;
        bool ok = false;
        const qulonglong total = match.captured(2).toULongLong(&ok);
        return ok ? std::optional<uint64_t>(total) : std::nullopt;
    }
};

// Beside a download that may be continued: the validator of the server's file whose first bytes the local
// file holds. It is written before the first byte of a fresh transfer, so an interrupted run of any kind
// leaves either no record (the next run starts over) or the right one.
QString resumeRecordPath(const QString& localFile)
{
    return localFile + QStringLiteral(".resume");
}

// Opens a local file of a download, never through a symbolic link in its place: a link planted there
// could carry the bytes outside the install folder. -1 with errno set otherwise (ELOOP for a link).
int openWithoutLink(const QString& path, int flags)
{
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
}

QByteArray readResumeRecord(const QString& localFile)
{
    QFile record(resumeRecordPath(localFile));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    return record.read(4096).trimmed();
}

void writeResumeRecord(const QString& localFile, const QByteArray& validator)
{
    const QString path = resumeRecordPath(localFile);
    if (validator.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QFile record;
    if (!platform::adoptDescriptor(record, openWithoutLink(path, O_WRONLY | O_CREAT | O_TRUNC),
                                   QIODevice::WriteOnly) ||
        record.write(validator + '\n') < 0 || !record.flush())
        QFile::remove(path); // a record cut short by a full disk would only take room
}

// Sets the local file up to be continued: the validator to send with If-Range, or empty when the transfer
// must start from byte 0 (no record, nothing held, more held than the server has). A file already whole
// gives back its last byte, so that the server confirms it is still the file it published.
QByteArray prepareResume(const QString& localFile, uint64_t expected)
{
    // A link in the file's place holds nothing of ours: it goes (the link itself, never its target).
    const QFileInfo info(localFile);
    const bool ours = info.isFile() && !info.isSymLink();
    const QByteArray validator = ours ? readResumeRecord(localFile) : QByteArray();
    const uint64_t held = ours ? static_cast<uint64_t>(info.size()) : 0;
    if (validator.isEmpty() || held == 0 || expected == 0 || held > expected) {
        QFile::remove(localFile);
        QFile::remove(resumeRecordPath(localFile));
        return {};
    }
    if (held == expected) {
        const int fd = openWithoutLink(localFile, O_WRONLY);
        const bool cut = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(expected - 1)) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!cut) {
            QFile::remove(localFile);
            return {};
        }
    }
    return validator;
}

// One attempt of DownloadFile: the request, the local file and the receive loop.
class DownloadAttempt {
public:
    // ifRange: the validator of the file whose first `offset` bytes are held (a continued download);
    // empty for a transfer from byte 0. resumable: the validator of a fresh transfer is recorded.
    // file: open on localFile.
    DownloadAttempt(const QString& url, const QString& localFile, QFile& file, uint64_t offset,
                    uint64_t expected, TransferObserver* observer, int bandwidthLimit,
                    const QByteArray& ifRange, bool resumable)
        : m_url(url), m_localFile(localFile), m_file(file), m_offset(offset), m_expected(expected),
          m_observer(observer), m_throttle(bandwidthLimit), m_ifRange(ifRange), m_resumable(resumable)
    {
    }

    // Stale: the server's answer to a continued download is not the rest of the file held. Paused: the
    // transfers were paused or the cap was changed (TransferGate.h); the file holds what arrived.
    enum class End { Complete, Incomplete, WrongStatus, RequestFailed, Stale, Paused };
    struct Outcome {
        End end;
        int code = 0;
        long status = 0;
        QString cause; // why a request failed or ended early, in words
    };

    Outcome run(CurlSession& session)
    {
        const uint64_t rangeEnd = m_offset == m_expected ? m_expected : m_expected - 1;
        QList<QByteArray> headers{
            QStringLiteral("Range: bytes=%1-%2").arg(m_offset).arg(rangeEnd).toLatin1()};
        if (!m_ifRange.isEmpty())
            headers.append("If-Range: " + m_ifRange);
        session.prepareGet(m_url, headers);
        curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &DownloadAttempt::onData);
        curl_easy_setopt(session.handle(), CURLOPT_WRITEDATA, this);
        curl_easy_setopt(session.handle(), CURLOPT_HEADERFUNCTION, &ResponseHeaders::onHeader);
        curl_easy_setopt(session.handle(), CURLOPT_HEADERDATA, &m_headers);
        m_session = &session;
        // A pause or a cancel ends the transfer also while nothing arrives (a stalled server sends no
        // piece to refuse).
        m_capChanges = TransferCapChanges();
        session.setAbortCheck([this] {
            m_cancelled = m_cancelled || cancelRequested();
            m_capChanged = m_capChanged || capChanged();
            return m_cancelled || m_capChanged || TransfersPaused();
        });
        const CURLcode rc = session.perform();
        if (m_paused || m_capChanged || (rc == CURLE_ABORTED_BY_CALLBACK && TransfersPaused()))
            return {End::Paused, 0, session.responseCode(), {}};
        const long status = session.responseCode();
        if (!m_fileError.isEmpty())
            return {End::RequestFailed, MapCurlError(rc), status, m_fileError};
        if (rc == CURLE_TOO_MANY_REDIRECTS) // the server's answer, as a wrong status is
            return {End::WrongStatus, 0, status, transferFailure(rc)};
        if (status == 0)
            return {End::RequestFailed, MapCurlError(rc), 0, transferFailure(rc)};
        if (!isGoodStatus(status))
            return {End::WrongStatus, 0, status, QStringLiteral("HTTP %1 from %2").arg(status).arg(m_url)};
        if (!m_started && !m_stale)
            begin(status);
        if (m_stale)
            return {End::Stale, 0, status,
                    QStringLiteral("%1 changed on the server since its first %2 bytes were fetched")
                        .arg(m_url)
                        .arg(m_offset)};
        if (rc != CURLE_OK && !m_reachedSize)
            platform::debugOutput(QStringLiteral("Http read data error. %1\n").arg(MapCurlError(rc)));
        if (m_offset == m_expected)
            return {End::Complete, 0, status, {}};
        return {End::Incomplete, 0, status,
                QStringLiteral("%1: the transfer ended after %2 of %3 bytes (%4)")
                    .arg(m_url)
                    .arg(m_offset)
                    .arg(m_expected)
                    .arg(session.failureText(rc))};
    }

private:
    static size_t onData(char* data, size_t, size_t size, void* self)
    {
        return static_cast<DownloadAttempt*>(self)->received(data, size);
    }

    void start()
    {
        m_started = true;
        report(0);
    }

    void report(uint64_t received)
    {
        if (m_observer != nullptr)
            m_observer->TransferProgress(m_offset, m_expected, received);
    }

    bool cancelRequested() const { return m_observer != nullptr && m_observer->TransferCancelled(); }

    size_t received(const char* data, size_t size)
    {
        if (cancelRequested()) {
            m_cancelled = true;
            return 0;
        }
        if (TransfersPaused()) {
            m_paused = true;
            return 0;
        }
        if (capChanged()) {
            m_capChanged = true;
            return 0;
        }
        if (!m_started) {
            const long status = m_session->responseCode();
            if (!isGoodStatus(status) || !begin(status))
                return 0;
        }
        // The server may send more than announced; the file never holds more than the expected size.
        const uint64_t room = m_expected - m_offset;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, room));
        if (const int error = platform::writeWhole(m_file.handle(), data, take); error != 0) {
            m_fileError = FileFailure(m_localFile, error);
            return 0;
        }
        m_offset += take;
        report(size);
        m_throttle.received(take);
        // A pause or a cancel that cuts the wait short is seen with the next piece.
        TakeTransferAllowance(take, [this] { return cancelRequested(); });
        if (m_offset == m_expected && take < size) {
            m_reachedSize = true;
            return 0;
        }
        return size;
    }

    // The first answer of the server decides where its bytes go. A continued download takes the rest only
    // from the same version of the file, starting at the byte held; the whole file (the server ignored
    // the range or the file changed) replaces what was held.
    bool begin(long status)
    {
        if (m_offset > 0 && !m_ifRange.isEmpty()) {
            if (status == 200) {
                restartFromZero();
            } else if (m_headers.validator() != m_ifRange || m_headers.rangeStart() != m_offset) {
                m_stale = true;
                return false;
            }
        }
        if (m_resumable && m_offset == 0)
            writeResumeRecord(m_localFile, m_headers.validator());
        start();
        return true;
    }

    void restartFromZero()
    {
        m_file.resize(0);
        m_file.seek(0);
        m_offset = 0;
    }

    QString m_url;
    QString m_localFile;
    QFile& m_file;
    uint64_t m_offset;
    uint64_t m_expected;
    TransferObserver* m_observer;
    Throttle m_throttle;
    CurlSession* m_session = nullptr;
    bool m_started = false;
    bool m_reachedSize = false;
    bool m_cancelled = false;
    bool m_paused = false;
    bool m_capChanged = false;
    uint64_t m_capChanges = 0;
    bool m_stale = false;
    QString m_fileError;
    QByteArray m_ifRange;
    bool m_resumable;
    ResponseHeaders m_headers;

    // A new cap ends a download that can go on where it stopped, as a pause does: the buffers of this
    // connection fit the cap it was opened under.
    bool capChanged() const
    {
        return m_resumable && !m_headers.validator().isEmpty() && TransferCapChanges() != m_capChanges;
    }

    QString transferFailure(CURLcode rc) const
    {
        return QStringLiteral("%1: %2").arg(m_url, m_session->failureText(rc));
    }

public:
    bool cancelled() const { return m_cancelled; }
    bool fileFailed() const { return !m_fileError.isEmpty(); }
};

// Opens the local file as a fresh download or, when it is still there, as a continued one.
uint64_t openLocalFile(const QString& path, QFile& file, uint64_t expectedSize, TransferObserver* observer)
{
    constexpr QIODevice::OpenMode kMode = QIODevice::ReadWrite | QIODevice::Unbuffered;
    if (platform::adoptDescriptor(file, openWithoutLink(path, O_RDWR), kMode)) {
        const uint64_t offset = static_cast<uint64_t>(file.size());
        if (observer != nullptr)
            observer->TransferProgress(offset, expectedSize, 0);
        file.seek(static_cast<qint64>(offset));
        return offset;
    }
    // What cannot be continued (a link planted in the file's place among it) is removed, the link itself.
    QFile::remove(path);
    if (!platform::adoptDescriptor(file, openWithoutLink(path, O_RDWR | O_CREAT | O_TRUNC), kMode)) {
        const int error = errno;
        NoteFailureCause(FileFailure(path, error));
        throw FileError(path);
    }
    return 0;
}

} // namespace

int DownloadFile(const QString& host, const QString& path, const QString& localFile, bool resume,
                 uint64_t expectedSize, TransferObserver* observer, int bandwidthLimitMiB)
{
    HostPool hosts({host}, kMaxRetries);
    return DownloadFile(hosts, path, localFile, resume, expectedSize, observer, bandwidthLimitMiB);
}

int DownloadFile(HostPool& hosts, const QString& path, const QString& localFile, bool resume,
                 uint64_t expectedSize, TransferObserver* observer, int bandwidthLimitMiB)
{
    const bool mirrored = hosts.size() > 1;
    // A wrong status is the server's answer, not a transport fault: logged, never retried, no file kept.
    // (A size query notes its own cause.) With mirrors it is final only once every host has given one.
    const auto wrongStatus = [&](long status, const QString& cause) {
        LogWrite(QStringLiteral("internet errror %1(%2)").arg(path).arg(status));
        if (mirrored)
            NoteFailureCause(QStringLiteral("%1 failed on every host: %2").arg(path, hosts.failures()));
        else if (!cause.isEmpty())
            NoteFailureCause(cause);
        RemoveDownload(localFile);
        return 1;
    };
    const auto stopRequested = [observer] { return observer != nullptr && observer->TransferCancelled(); };
    HostPool::HostSet failedOn = 0; // the hosts this download failed on
    HostPool::HostSet refused = 0;  // those that answered with a wrong status: never asked again
    int lastCode = 1;
    if (hosts.size() == 0)
        return lastCode;
    for (int attempt = 1;; ++attempt) {
        // Between attempts: the back-off of the host that failed, or none when another one answers.
        const HostPool::Choice choice = hosts.choose(failedOn, refused);
        if (choice.wait.count() > 0 && !WaitUnlessStopped(choice.wait, stopRequested))
            return lastCode;
        const int host = choice.host;
        const QString url = BuildUrl(hosts.host(host), path);
        // Every attempt it is given, and at least one on every host, before it fails.
        const bool mayRetry =
            attempt < (kMaxRetries + 1) * hosts.size() &&
            (attempt <= kMaxRetries || !hosts.covers(failedOn | refused | HostPool::bit(host)));
        const auto hostFailed = [&](const QString& cause) {
            hosts.failed(host, cause);
            failedOn |= HostPool::bit(host);
        };
        const auto refusedBy = [&](long status, const QString& cause) {
            hosts.failed(host,
                         cause.isEmpty() ? QStringLiteral("HTTP %1 from %2").arg(status).arg(url) : cause);
            refused |= HostPool::bit(host);
            return !mirrored || hosts.covers(refused);
        };
        if (expectedSize == 0) {
            const FileSizeResult asked = QueryFileSize(hosts.host(host), path, stopRequested);
            if (stopRequested())
                return lastCode; // asked for: no failure to explain
            if (asked.result != 0 && asked.status != 0 && !isGoodStatus(asked.status)) {
                if (refusedBy(asked.status, LastFailureCause()))
                    return wrongStatus(asked.status, {});
                continue;
            }
            if (asked.result != 0) {
                lastCode = asked.result;
                hostFailed(LastFailureCause());
                if (mayRetry)
                    continue;
                if (mirrored)
                    NoteFailureCause(
                        QStringLiteral("%1 failed on every host: %2").arg(path, hosts.failures()));
                return asked.result;
            }
            expectedSize = asked.size;
        }
        CurlSession session;
        if (!session.isValid()) {
            platform::debugOutput(QStringLiteral("Failed to initialize http session.\n"));
            if (mayRetry)
                continue;
            return 1;
        }
        session.shareTransferCap(1);
        CreateFolderPath(localFile);
        const QByteArray ifRange = resume ? prepareResume(localFile, expectedSize) : QByteArray();
        if (!resume)
            QFile::remove(localFile);
        QFile file;
        const uint64_t offset = openLocalFile(localFile, file, expectedSize, observer);
        DownloadAttempt transfer(url, localFile, file, offset, expectedSize, observer, bandwidthLimitMiB,
                                 offset > 0 ? ifRange : QByteArray(), resume);
        hosts.started(host);
        const DownloadAttempt::Outcome outcome = transfer.run(session);
        hosts.ended(host);
        file.close();
        if (outcome.end == DownloadAttempt::End::Paused) {
            // No attempt is spent: the next one goes on from the bytes held (a resumable download) once
            // the pause ends.
            --attempt;
            if (!WaitWhilePaused(stopRequested))
                return lastCode;
            continue;
        }
        switch (outcome.end) {
        case DownloadAttempt::End::Complete:
            hosts.served(host);
            return 0;
        case DownloadAttempt::End::WrongStatus:
            if (refusedBy(outcome.status, outcome.cause))
                return wrongStatus(outcome.status, outcome.cause);
            RemoveDownload(localFile);
            continue;
        case DownloadAttempt::End::RequestFailed:
            lastCode = outcome.code;
            if (transfer.fileFailed()) {
                // The local file, not the transfer, failed (a full disk): another attempt would fail the
                // same way, and what was written would only keep the disk full.
                RemoveDownload(localFile);
                NoteFailureCause(outcome.cause);
                return lastCode;
            }
            break;
        case DownloadAttempt::End::Incomplete:
            lastCode = 1;
            break;
        case DownloadAttempt::End::Stale:
            RemoveDownload(localFile);
            lastCode = 1;
            break;
        case DownloadAttempt::End::Paused:
            break;
        }
        if (transfer.cancelled())
            return lastCode; // asked for: no failure to explain
        hostFailed(outcome.cause);
        if (!mayRetry) {
            NoteFailureCause(mirrored
                                 ? QStringLiteral("%1 failed on every host: %2").arg(path, hosts.failures())
                                 : outcome.cause);
            return lastCode;
        }
    }
}

void RemoveDownload(const QString& localFile)
{
    QFile::remove(localFile);
    QFile::remove(resumeRecordPath(localFile));
}

namespace {

struct SizeAnswer {
    CURLcode rc = CURLE_OK;
    QString failure; // rc in words
    long status = 0;
    ResponseHeaders headers;
};

// Refusing the first body byte ends the transfer once the headers are in.
size_t stopAtBody(char*, size_t, size_t, void*)
{
    return 0;
}

// The headers of a HEAD, or of a GET of the first byte (whose Content-Range names the whole size).
SizeAnswer askForSize(const QString& url, bool head, const std::function<bool()>& abort)
{
    SizeAnswer answer;
    CurlSession session;
    if (!session.isValid()) {
        answer.rc = CURLE_FAILED_INIT;
        return answer;
    }
    if (head) {
        session.prepareGet(url);
        curl_easy_setopt(session.handle(), CURLOPT_NOBODY, 1L);
    } else {
        session.prepareGet(url, {QByteArrayLiteral("Range: bytes=0-0")});
    }
    curl_easy_setopt(session.handle(), CURLOPT_HEADERFUNCTION, &ResponseHeaders::onHeader);
    curl_easy_setopt(session.handle(), CURLOPT_HEADERDATA, &answer.headers);
    curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &stopAtBody);
    session.setAbortCheck(abort);
    answer.rc = session.perform();
    answer.failure = session.failureText(answer.rc);
    answer.status = session.responseCode();
    // Stopping at the first body byte is how the headers-only read ends.
    if (answer.rc == CURLE_WRITE_ERROR && answer.status != 0)
        answer.rc = CURLE_OK;
    return answer;
}

FileSizeResult sizeFromLength(const QString& url, const SizeAnswer& answer)
{
    if (!answer.headers.contentLength) {
        NoteFailureCause(QStringLiteral("%1: HTTP %2 without a Content-Length").arg(url).arg(answer.status));
        return {HTTP_ERROR_HEADER_NOT_FOUND, 0, answer.status};
    }
    bool ok = false;
    const qulonglong size = answer.headers.contentLength->toULongLong(&ok, 10);
    return {0, ok ? size : 0, answer.status};
}

FileSizeResult failedQuery(const QString& url, const SizeAnswer& answer)
{
    if (answer.rc == CURLE_TOO_MANY_REDIRECTS) {
        NoteFailureCause(QStringLiteral("%1: %2").arg(url, answer.failure));
        return {1, 0, answer.status};
    }
    if (answer.status == 0) {
        NoteFailureCause(QStringLiteral("%1: %2").arg(url, answer.failure));
        return {answer.rc == CURLE_FAILED_INIT ? 1 : MapCurlError(answer.rc), 0, 0};
    }
    NoteFailureCause(QStringLiteral("HTTP %1 from %2").arg(answer.status).arg(url));
    return {1, 0, answer.status};
}

} // namespace

FileSizeResult QueryFileSize(const QString& host, const QString& path, const std::function<bool()>& abort)
{
    const QString url = BuildUrl(host, path);
    const SizeAnswer head = askForSize(url, true, abort);
    if (head.rc == CURLE_ABORTED_BY_CALLBACK)
        return {1, 0, 0}; // asked for: no failure to explain
    if (head.rc == CURLE_OK && isGoodStatus(head.status) && head.headers.contentLength)
        return sizeFromLength(url, head);
    // No answer at all, or a file that is not there: asking again another way cannot help.
    const bool noAnswer = head.status == 0 && head.rc != CURLE_GOT_NOTHING;
    if (noAnswer || head.status == 404 || head.status == 410)
        return failedQuery(url, head);
    // A server that refuses HEAD (405, 501, ...) or answers it without a length.
    const SizeAnswer probe = askForSize(url, false, abort);
    if (probe.rc == CURLE_ABORTED_BY_CALLBACK)
        return {1, 0, 0};
    if (probe.rc != CURLE_OK || probe.status == 0)
        return failedQuery(url, probe);
    if (probe.status == 206 || probe.status == 416) { // 416: an empty file, "bytes */0"
        if (const std::optional<uint64_t> total = probe.headers.rangeTotal())
            return {0, *total, probe.status == 416 ? 200 : probe.status};
        if (probe.status == 416)
            return failedQuery(url, probe);
        NoteFailureCause(QStringLiteral("%1: HTTP 206 without the whole size").arg(url));
        return {HTTP_ERROR_HEADER_NOT_FOUND, 0, probe.status};
    }
    if (probe.status == 200) // the range was ignored: the length is the whole file's
        return sizeFromLength(url, probe);
    return failedQuery(url, probe);
}

FileSizeResult QueryFileSize(HostPool& hosts, const QString& path, const std::function<bool()>& abort)
{
    HostPool::HostSet asked = 0;
    std::optional<FileSizeResult> absent; // a host that does not have the file (a mirror behind, or none has)
    FileSizeResult failure;
    for (;;) {
        const HostPool::Choice choice = hosts.choose(0, asked);
        // A host still waiting out its back-off is asked only when no other one has answered.
        if (choice.host < 0 || (choice.wait.count() > 0 && asked != 0))
            break;
        if (choice.wait.count() > 0 && !WaitUnlessStopped(choice.wait, abort))
            return {};
        asked |= HostPool::bit(choice.host);
        const FileSizeResult result = QueryFileSize(hosts.host(choice.host), path, abort);
        if (abort && abort())
            return result;
        if (result.result == 0) {
            hosts.served(choice.host);
            return result;
        }
        if (result.status == 404 || result.status == 410) {
            absent = result;
            continue;
        }
        hosts.failed(choice.host, LastFailureCause());
        failure = result;
    }
    return absent.value_or(failure);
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

BytesResult FetchBytes(const QString& host, const QString& path, std::function<bool()> abort,
                       TransferObserver* observer)
{
    CurlSession session;
    if (!session.isValid())
        return {1, 0, {}};
    TextBody body;
    const QString url = BuildUrl(host, path);
    session.prepareGet(url);
    session.setAbortCheck(std::move(abort));
    curl_easy_setopt(session.handle(), CURLOPT_WRITEFUNCTION, &TextBody::onData);
    curl_easy_setopt(session.handle(), CURLOPT_WRITEDATA, &body);
    const CURLcode rc = session.perform();
    if (observer != nullptr)
        observer->TransferProgress(0, 0, static_cast<uint64_t>(body.bytes.size()));
    if (body.tooLarge)
        return {HTTP_ERROR_BODY_TOO_LARGE, 0, {}};
    const long status = session.responseCode();
    if (rc != CURLE_OK && (status == 0 || rc == CURLE_TOO_MANY_REDIRECTS)) {
        NoteFailureCause(QStringLiteral("%1: %2").arg(url, session.failureText(rc)));
        return {MapCurlError(rc), 0, {}};
    }
    return {0, status, body.bytes};
}

TextResult FetchText(const QString& host, const QString& path, bool htmlAllowed, TransferObserver* observer)
{
    const BytesResult fetched = FetchBytes(host, path, {}, observer);
    if (fetched.result != 0)
        return {fetched.result, {}};
    TextResult result{0, QString::fromUtf8(fetched.bytes)};
    if (!htmlAllowed && result.text.contains(QLatin1String("<html>")))
        result.result = 2;
    return result;
}

long SendReport(const QString& host, const QString& object, std::chrono::milliseconds timeout)
{
    CurlSession session;
    if (!session.isValid())
        return 0;
    session.prepareGet(BuildUrl(host, object));
    CURL* handle = session.handle();
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "vessaria-failure-report");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    session.perform();
    return session.responseCode();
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
