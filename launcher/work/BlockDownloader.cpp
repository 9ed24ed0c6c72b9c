#include "launcher/work/BlockDownloader.h"

#include "launcher/base/Crc32.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/RangedGet.h"
#include "launcher/net/RetryBackoff.h"
#include "launcher/net/TransferGate.h"
#include "launcher/work/DiskRoom.h"
#include "launcher/work/ParallelInOrder.h"
#include "launcher/work/RangePlan.h"
#include "platform/ConfinedFolder.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace container;

BlockDownloader::BlockDownloader(const QStringList& hosts, uint16_t port, const QString& containerPath,
                                 const QString& installFolder, BlockDownloadNotifications notifications)
    : m_containerPath(containerPath), m_installFolder(installFolder), m_notify(std::move(notifications)),
      m_hosts(std::make_shared<HostPool>(hosts, kFileAttempts - 1)), m_port(port)
{
}

BlockDownloader::~BlockDownloader() = default;

struct BlockDownloader::Range {
    RangeRequest plan;
    size_t current = 0;    // the file of plan.files whose bytes come next
    uint64_t fileDone = 0; // bytes of that file written so far
    uint32_t crc = 0;      // their CRC-32
    bool announced = false;
    // The current file's first bytes were kept from an earlier run: the whole file is checked at its end.
    bool resumed = false;
    QFile out;
    int failure = 0;                // the current file failed (write, checksum) and starts over
    HostPool::HostSet failedOn = 0; // the hosts the current file failed on
};

namespace {

// Beside a file being written: the size and SHA-1 of the manifest's file whose first bytes it holds.
QString partRecordName(const QString& localPath)
{
    return localPath + QStringLiteral(".resume");
}

QByteArray partRecord(const FileRecord& record)
{
    return QByteArray::number(static_cast<qulonglong>(record.size)) + ' ' + record.sha1.toHex() + '\n';
}

} // namespace

void BlockDownloader::Run()
{
    // Every path is built against the install folder; the process's current folder is left alone.
    if (!QDir().mkpath(m_installFolder) || !QFileInfo(m_installFolder).isWritable()) {
        Fail(BLOCK_FOLDER_FAILED);
        return;
    }
    // Every file is reached from the folder's own handle and never through a link, so that nothing
    // written can land outside it, whatever is planted in it before or during the run.
    m_folder = std::make_unique<platform::ConfinedFolder>(m_installFolder);
    if (!m_folder->isOpen()) {
        Fail(BLOCK_FOLDER_FAILED);
        return;
    }
    m_transfer = std::make_unique<RangedGet>(m_hosts, m_port, m_connections);
    if (m_notify.stopRequested)
        m_transfer->setStopCheck(m_notify.stopRequested);
    int code = Download(true);
    // A container published anew during the download: what this run wrote is weighed against the new
    // manifest as a new run would (parts of changed files dropped), without a second job. Hosts that keep
    // disagreeing on what is published do not make this a loop.
    for (int pass = 1; code == kPublishedAgain; ++pass)
        code = pass < kMaxPasses ? Download(false) : static_cast<int>(BLOCK_CRC_MISMATCH);
    if (code != 0) {
        Fail(static_cast<uint32_t>(code));
        return;
    }
    m_notify.finished();
}

int BlockDownloader::Download(bool announce)
{
    Manifest manifest;
    if (const int code = FetchManifest(manifest); code != 0)
        return StopRequested() ? BLOCK_REFUSED : code;
    const auto count = static_cast<uint32_t>(manifest.files.size());
    if (announce ? !m_notify.begin(manifest.version, count, manifest.totalSize) : StopRequested())
        return BLOCK_REFUSED;
    m_done = 0;
    m_kept.assign(count, 0);
    std::vector<uint32_t> missing;
    std::vector<uint32_t> empties;
    QHash<QString, size_t> missingAt; // a name listed twice ends with the content of its last record
    std::vector<char> selected(count);
    for (uint32_t i = 0; i < count; ++i)
        selected[i] = !m_selects || m_selects(manifest.files[i]);
    // The files already there are checked on every core; what follows from each goes in the manifest's
    // order.
    struct Found {
        bool present = false;
        bool intact = false;
    };
    uint32_t failure = 0;
    ForEachInOrder<Found>(
        count,
        [&](size_t i) {
            Found found;
            struct stat info {};
            found.present = selected[i] && m_folder->status(manifest.files[i].localPath(), info);
            found.intact = found.present && IsIntact(manifest.files[i]);
            return found;
        },
        [&](size_t i, Found& found) {
            const FileRecord& record = manifest.files[i];
            if (!selected[i])
                return true;
            if ((found.present || record.size == 0) &&
                !m_notify.fileStart(record.localPath(), static_cast<uint32_t>(i), count)) {
                failure = BLOCK_REFUSED;
                return false;
            }
            if (found.intact) {
                // A run stopped between the file's last byte and the removal of its record leaves one.
                if (record.size >= kKeptPartMinimum)
                    m_folder->removeFile(partRecordName(record.localPath()));
                m_done += record.size;
                m_notify.bytes(m_done, manifest.totalSize, 0);
                return true;
            }
            if (record.size == 0) {
                empties.push_back(static_cast<uint32_t>(i));
                return true;
            }
            m_kept[i] = KeptPart(record, found.present);
            if (const auto earlier = missingAt.constFind(record.localPath()); earlier != missingAt.constEnd())
                missing[*earlier] = static_cast<uint32_t>(i);
            else {
                missingAt.insert(record.localPath(), missing.size());
                missing.push_back(static_cast<uint32_t>(i));
            }
            return true;
        });
    if (failure != 0)
        return static_cast<int>(failure);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    if (!HasRoomFor(manifest, missing))
        return BLOCK_NO_SPACE;
    for (const uint32_t i : empties) {
        // An empty file needs no request: its checksum is known to be 0.
        const int fd = OpenForWriting(manifest.files[i].localPath());
        if (fd < 0)
            return BLOCK_WRITE_FAILED;
        ::close(fd);
        if (manifest.files[i].crc32 != 0)
            return BLOCK_CRC_MISMATCH;
    }
    if (const int code = FetchFiles(manifest, missing); code != 0)
        return StopRequested() ? BLOCK_REFUSED : code;
    return m_selects ? 0 : WriteVersion(manifest.version);
}

int BlockDownloader::FetchFiles(const Manifest& manifest, const std::vector<uint32_t>& missing)
{
    std::vector<FileSpan> spans;
    uint64_t missingBytes = 0;
    for (const uint32_t i : missing) {
        // A file an earlier run stopped in goes on at its next byte.
        const uint64_t kept = m_kept[i];
        spans.push_back({i, manifest.files[i].offset + kept, manifest.files[i].size - kept});
        missingBytes += manifest.files[i].size - kept;
    }
    // Enough ranges to keep every connection busy to the end, none so short that the round trip between
    // two of them on one connection would matter. Hosts differ in speed (and one may fail): with mirrors
    // the ranges are shorter, so that the last ones do not wait on the slowest host.
    const uint64_t connections =
        static_cast<uint64_t>(m_connections) * static_cast<uint64_t>(m_hosts->size());
    const uint64_t rounds = m_hosts->size() > 1 ? 8 : 2;
    const uint64_t perConnection = missingBytes / (rounds * std::max<uint64_t>(1, connections));
    const uint64_t rangeLength = std::clamp<uint64_t>(perConnection, 4ull << 20, kMaxRangeLength);
    std::vector<std::unique_ptr<Range>> ranges;
    for (RangeRequest& plan : PlanRanges(spans, rangeLength)) {
        ranges.push_back(std::make_unique<Range>());
        Range& range = *ranges.back();
        range.plan = std::move(plan);
        // Only a range's first file can start inside: a kept part never follows another file's last byte.
        range.fileDone = m_kept[range.plan.files.front()];
        range.resumed = range.fileDone > 0;
        m_done += range.fileDone;
    }
    m_manifest = &manifest;
    m_failure = 0;
    m_attempts.assign(manifest.files.size(), 0);
    for (const auto& range : ranges)
        Request(*range);
    m_transfer->run();
    while (m_failure == 0 && m_transfer->paused()) {
        // Every connection was closed, and what arrived is written: each range goes on at its next byte.
        if (!WaitForResume())
            return BLOCK_REFUSED;
        // The publisher may have replaced the container meanwhile: its bytes at the same places are no
        // longer the rest of these files.
        if (const int code = CheckPublished(); code != 0)
            return code;
        for (const auto& range : ranges) {
            if (range->current != range->plan.files.size())
                Request(*range);
        }
        m_transfer->run();
    }
    // A file whose bytes missed the manifest's digests on every attempt is most often a container the
    // publisher replaced while the transfers ran (a server restarted with the new release cuts them, and
    // they go on at the same places of other bytes): the new one is taken as after a pause.
    if (m_failure == BLOCK_CRC_MISMATCH && !StopRequested()) {
        if (const int code = CheckPublished(); code == kPublishedAgain)
            return code;
    }
    if (m_failure != 0)
        return m_failure;
    if (StopRequested())
        return BLOCK_REFUSED;
    for (const auto& range : ranges) {
        if (range->current != range->plan.files.size())
            return BLOCK_TRANSFER_BASE + static_cast<int>(RANGED_READ_FAILED);
    }
    return 0;
}

void BlockDownloader::Request(Range& range, std::chrono::milliseconds delay)
{
    const uint64_t first = m_manifest->files[range.plan.files[range.current]].offset + range.fileDone;
    const uint64_t end = range.plan.first + range.plan.length;
    m_transfer->add(
        m_containerPath, first, end - first,
        [this, &range](const char* data, size_t size, uint64_t) { return Receive(range, data, size); },
        [this, &range](int code, uint32_t, int host) { Ended(range, code, host); }, delay, range.failedOn);
}

bool BlockDownloader::Receive(Range& range, const char* data, size_t size)
{
    const size_t received = size;
    const auto count = static_cast<uint32_t>(m_manifest->files.size());
    while (size > 0) {
        const uint32_t index = range.plan.files[range.current];
        const FileRecord& record = m_manifest->files[index];
        if (!range.out.isOpen()) {
            if (!range.announced && !m_notify.fileStart(record.localPath(), index, count)) {
                m_failure = BLOCK_REFUSED;
                m_transfer->stop();
                return false;
            }
            range.announced = true;
            if (!OpenPart(range, record)) {
                range.failure = BLOCK_WRITE_FAILED;
                return false;
            }
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, record.size - range.fileDone));
        if (const int error = platform::writeWhole(range.out.handle(), data, n); error != 0) {
            m_writeCause = platform::systemErrorText(error);
            range.failure = BLOCK_WRITE_FAILED;
            // What the failed write left goes at once, so that a full disk is not left full; the record of
            // a part no longer there goes with it.
            range.out.close();
            m_folder->removeFile(record.localPath());
            if (record.size >= kKeptPartMinimum)
                m_folder->removeFile(partRecordName(record.localPath()));
            return false;
        }
        range.crc = Crc32(range.crc, data, n);
        range.fileDone += n;
        m_done += n;
        data += n;
        size -= n;
        // One file can be a long transfer of its own: the end of the launcher does not wait for it.
        if (StopRequested()) {
            m_failure = BLOCK_REFUSED;
            m_transfer->stop();
            return false;
        }
        if (range.fileDone == record.size) {
            range.out.close();
            // A kept part is trusted only once the whole file has the manifest's digests.
            if (range.resumed ? !IsIntact(record) : range.crc != record.crc32) {
                range.failure = BLOCK_CRC_MISMATCH;
                return false;
            }
            if (record.size >= kKeptPartMinimum)
                m_folder->removeFile(partRecordName(record.localPath()));
            range.resumed = false;
            range.failedOn = 0;
            ++range.current;
            range.fileDone = 0;
            range.crc = 0;
            range.announced = false;
        }
    }
    m_notify.bytes(m_done, m_manifest->totalSize, received);
    return true;
}

void BlockDownloader::Ended(Range& range, int code, int host)
{
    if (m_failure != 0 || range.current == range.plan.files.size())
        return;
    const uint32_t index = range.plan.files[range.current];
    const int result = range.failure != 0 ? range.failure : BLOCK_TRANSFER_BASE + code;
    // A file that cannot be written fails the same way on every host.
    const bool hostFailed = range.failure != BLOCK_WRITE_FAILED && host >= 0;
    if (range.failure == BLOCK_CRC_MISMATCH && host >= 0)
        m_hosts->failed(host, QStringLiteral("%1: the bytes of %2 do not match the manifest's checksum")
                                  .arg(m_hosts->host(host), m_manifest->files[index].localPath()));
    if (hostFailed)
        range.failedOn |= HostPool::bit(host);
    if (range.failure != 0) {
        // The bytes of a file that failed as a whole are not trusted: it is fetched again from its start.
        range.out.close();
        m_done -= range.fileDone;
        range.fileDone = 0;
        range.crc = 0;
        range.resumed = false;
        range.failure = 0;
    }
    const int attempts = ++m_attempts[index];
    const bool everyHostFailed = !hostFailed || m_hosts->covers(range.failedOn);
    if ((attempts >= kFileAttempts && everyHostFailed) || attempts >= kFileAttempts * m_hosts->size()) {
        m_failure = result;
        m_failedFile = m_manifest->files[index].localPath();
        m_transfer->stop();
        return;
    }
    // A transfer that broke off goes on at the next byte of the file it was writing: on another host when
    // one answers, else once the host's back-off has let a restarting server come back.
    Request(range,
            hostFailed ? std::chrono::milliseconds(0) : RetryBackoff(kFileAttempts - 1).delay(attempts));
}

int BlockDownloader::FetchManifest(Manifest& manifest)
{
    const auto fill = [](QByteArray& buffer) {
        return [&buffer](const char* data, size_t size, uint64_t received) {
            const uint64_t before = received - size;
            if (received > static_cast<uint64_t>(buffer.size()))
                return false;
            std::memcpy(buffer.data() + before, data, size);
            return true;
        };
    };
    // A request the transfers' pause cut off is asked again once the pause ends. host: the one that
    // answered.
    const auto fetch = [this](uint64_t first, uint64_t length, const RangedGet::DataFunction& data,
                              int* host) {
        int code = RANGED_PAUSED;
        while (code == RANGED_PAUSED) {
            code = m_transfer->getRetrying(m_containerPath, first, length, data, kFileAttempts, host);
            if (code == RANGED_PAUSED && !WaitForResume())
                return static_cast<int>(BLOCK_REFUSED);
        }
        return code == 0 ? 0 : BLOCK_TRANSFER_BASE + code;
    };
    for (int round = 1;; ++round) {
        if (const int code = LeaveOutOtherReleases(); code != 0)
            return code;
        int headerHost = -1;
        int manifestHost = -1;
        QByteArray headerBytes(kHeaderLength, '\0');
        if (const int c = fetch(0, kHeaderLength, fill(headerBytes), &headerHost); c != 0)
            return c;
        Header header;
        if (const int code = ParseHeader(headerBytes, header); code != MANIFEST_OK)
            return code;
        QByteArray manifestBytes(static_cast<qsizetype>(header.manifestLength), '\0');
        if (const int c = fetch(kHeaderLength, header.manifestLength, fill(manifestBytes), &manifestHost);
            c != 0)
            return c;
        const int parsed = ParseManifest(manifestBytes, header, m_installFolder, manifest, &m_writeCause);
        // Hosts that served the same release a moment ago no longer do (one is being published to), or
        // one serves a damaged manifest: the hosts are compared again, and that one is asked last.
        if (parsed == MANIFEST_BAD_CRC && m_hosts->size() > 1 && manifestHost >= 0 && round < kFileAttempts) {
            m_hosts->failed(manifestHost, QStringLiteral("%1: its manifest of %2 does not match the header")
                                              .arg(m_hosts->host(manifestHost), m_containerPath));
            continue;
        }
        m_published = headerBytes + manifestBytes;
        return parsed;
    }
}

int BlockDownloader::LeaveOutOtherReleases()
{
    if (m_hosts->size() < 2)
        return 0;
    std::vector<RangedGet::HostAnswer> answers;
    for (;;) {
        answers = m_transfer->getFromEach(m_containerPath, 0, kReleaseStamp);
        if (std::none_of(answers.begin(), answers.end(),
                         [](const RangedGet::HostAnswer& a) { return a.code == RANGED_PAUSED; }))
            break;
        if (!WaitForResume())
            return BLOCK_REFUSED;
    }
    // The client's version, from the manifest's first fields; none when the answer is not a container.
    const auto versionOf = [](const RangedGet::HostAnswer& answer) -> std::optional<uint32_t> {
        Header header;
        if (answer.code != 0 || ParseHeader(answer.bytes.left(kHeaderLength), header) != MANIFEST_OK)
            return std::nullopt;
        return ReadManifestVersion(answer.bytes.mid(kHeaderLength));
    };
    // The newest release is the one to install (releases only move forward); among equals the first
    // host's, the main one before its mirrors.
    int chosen = -1;
    std::optional<uint32_t> newest;
    for (size_t i = 0; i < answers.size(); ++i) {
        const std::optional<uint32_t> version = versionOf(answers[i]);
        if (version && (!newest || *version > *newest)) {
            newest = version;
            chosen = static_cast<int>(i);
        }
    }
    // None serves a container: the fetch of the header says why, naming each host.
    if (chosen < 0)
        return 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].code != 0 || answers[i].bytes == answers[static_cast<size_t>(chosen)].bytes)
            continue;
        const std::optional<uint32_t> version = versionOf(answers[i]);
        LeaveOut(static_cast<int>(i),
                 version ? QStringLiteral("it serves client version %1 of %2, %3 serves version %4")
                               .arg(*version)
                               .arg(m_containerPath, m_hosts->host(chosen))
                               .arg(*newest)
                         : QStringLiteral("it serves no container at %1").arg(m_containerPath));
    }
    return 0;
}

void BlockDownloader::LeaveOut(int host, const QString& why)
{
    if (m_hosts->leaveOut(host, QStringLiteral("%1: %2").arg(m_hosts->host(host), why)))
        LogWrite(QStringLiteral("content host %1 is out of step and left out of this download: %2")
                     .arg(m_hosts->host(host), why));
}

int BlockDownloader::CheckPublished()
{
    const QByteArray used = m_published;
    Manifest current;
    if (const int code = FetchManifest(current); code != 0)
        return code;
    return m_published == used ? 0 : kPublishedAgain;
}

uint64_t BlockDownloader::KeptPart(const FileRecord& record, bool present) const
{
    const QString name = partRecordName(record.localPath());
    QFile recorded;
    const bool hasRecord =
        platform::adoptDescriptor(recorded, m_folder->openForReading(name), QIODevice::ReadOnly);
    const QByteArray text = hasRecord ? recorded.read(256) : QByteArray();
    recorded.close();
    struct stat info {};
    const bool regular = present && m_folder->status(record.localPath(), info) && S_ISREG(info.st_mode);
    const auto held = regular ? static_cast<uint64_t>(info.st_size) : 0;
    // The part is the beginning of this very file only when the record names its size and digest: a file
    // changed on the server since has another digest, and what was kept of it is dropped, never mixed.
    if (hasRecord && text == partRecord(record) && held > 0 && held < record.size)
        return held;
    if (hasRecord)
        m_folder->removeFile(name);
    return 0;
}

bool BlockDownloader::OpenPart(Range& range, const FileRecord& record)
{
    const QString path = record.localPath();
    if (range.fileDone > 0) {
        // The kept part, cut to what was counted (a power cut may leave a longer, unwritten tail).
        const int fd = m_folder->openForWriting(path, nullptr, platform::ConfinedFolder::Existing::Keep);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(range.fileDone)) != 0 ||
            ::lseek(fd, static_cast<off_t>(range.fileDone), SEEK_SET) < 0) {
            if (fd >= 0)
                ::close(fd);
            m_writeCause = platform::systemErrorText(errno);
            m_failedFile = path;
            return false;
        }
        return platform::adoptDescriptor(range.out, fd, QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Written before the first byte, so that a run stopped in any way leaves either no record (the file
    // starts over) or the right one. It needs no flush to the disk: after a power cut that lost it the file
    // starts over, and a part it outlived is checked whole at the end.
    if (record.size >= kKeptPartMinimum) {
        const QString name = partRecordName(path);
        const QByteArray text = partRecord(record);
        const int fd = OpenForWriting(name);
        const int error =
            fd < 0 ? -1 : platform::writeWhole(fd, text.constData(), static_cast<size_t>(text.size()));
        if (fd >= 0)
            ::close(fd);
        if (error != 0) {
            // A record cut short by a full disk would only take room: the file starts over next time.
            if (fd >= 0) {
                m_writeCause = platform::systemErrorText(error);
                m_folder->removeFile(name);
            }
            return false;
        }
    }
    if (platform::adoptDescriptor(range.out, OpenForWriting(path),
                                  QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    if (record.size >= kKeptPartMinimum)
        m_folder->removeFile(partRecordName(path));
    return false;
}

bool BlockDownloader::HasRoomFor(const Manifest& manifest, const std::vector<uint32_t>& missing)
{
    // What a file already takes is given back when it is written anew, so only the growth counts.
    uint64_t needed = 0;
    for (const uint32_t i : missing) {
        const FileRecord& record = manifest.files[i];
        struct stat info {};
        const uint64_t held = m_folder->status(record.localPath(), info) && S_ISREG(info.st_mode)
                                  ? DiskBytesOf(static_cast<uint64_t>(info.st_size))
                                  : 0;
        needed += DiskBytesOf(record.size) - std::min(held, DiskBytesOf(record.size));
    }
    m_shortage = FindShortage(m_installFolder, needed);
    return !m_shortage;
}

bool BlockDownloader::IsIntact(const FileRecord& record) const
{
    QFile file;
    if (!platform::adoptDescriptor(file, m_folder->openForReading(record.localPath()),
                                   QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) != record.size)
        return false;
    const FileChecksums sums = ComputeFileChecksums(file);
    return sums.readable && sums.size == record.size && sums.crc32 == record.crc32 &&
           sums.sha1 == record.sha1;
}

int BlockDownloader::OpenForWriting(const QString& relative)
{
    platform::ConfinedFolder::Failure failure;
    const int fd = m_folder->openForWriting(relative, &failure);
    if (fd < 0) {
        m_writeCause = failure.reason(relative);
        m_failedFile = relative;
    }
    return fd;
}

bool BlockDownloader::WaitForResume() const
{
    return WaitWhilePaused(m_notify.stopRequested);
}

int BlockDownloader::WriteVersion(uint32_t version)
{
    const QString name = QStringLiteral("version.dat");
    platform::ConfinedFolder::Failure failure;
    if (!m_folder->replaceFile(name, QByteArray::number(version), &failure)) {
        m_writeCause = failure.reason(name);
        m_failedFile = name;
        return BLOCK_WRITE_FAILED;
    }
    return 0;
}

void BlockDownloader::Fail(uint32_t code)
{
    m_notify.error(code, m_failedFile,
                   code == BLOCK_WRITE_FAILED || code == MANIFEST_UNSAFE_NAME ? m_writeCause : QString());
}
