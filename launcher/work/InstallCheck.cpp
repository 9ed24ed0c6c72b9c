/*
 * Verifies an installation in two passes. It fetches the container's 13-byte header and then its
 * manifest, checks every manifest file when the container holds the installed version, and then
 * checks each archive the Jrc index names. Both passes run through ForEachInOrder: hashing happens
 * on worker threads, while callbacks on this thread record problems and report progress in list
 * order, so manifest problems come first. A failure to fetch or parse stops the check with error
 * set; finding problems does not.
 */
#include "launcher/work/InstallCheck.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/RangedGet.h"
#include "launcher/work/ArchiveCheck.h"
#include "launcher/work/BlockDownloader.h"
#include "launcher/work/Container.h"
#include "launcher/work/ParallelInOrder.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <optional>

using namespace container;

namespace {

// The container's first length bytes from first, into memory.
int fetchRange(RangedGet& transfer, const QString& path, uint64_t first, uint32_t length, QByteArray& bytes)
{
    // The buffer is sized up front. The copy treats received as the count of bytes delivered so
    // far, so each piece lands at received - size, and more bytes than were asked for are answered
    // with false.
    bytes = QByteArray(static_cast<qsizetype>(length), '\0');
    return transfer.getRetrying(
        path, first, length,
        [&bytes](const char* data, size_t size, uint64_t received) {
            if (received > static_cast<uint64_t>(bytes.size()))
                return false;
            std::memcpy(bytes.data() + (received - size), data, size);
            return true;
        },
        BlockDownloader::kFileAttempts);
}

int readInstalledVersion(const QString& installFolder)
{
    QFile file(installFolder + QStringLiteral("/version.dat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool number = false;
    const int version = QString::fromLatin1(file.readAll()).trimmed().toInt(&number);
    // A missing file, text that is not a number, or a negative number all give -1.
    return number && version >= 0 ? version : -1;
}

QString describe(const FileChecksums& sums, const FileRecord& record)
{
    // The first difference found names the problem: unreadable, then size. Equal sizes mean the
    // CRC-32 or the SHA-1 differed.
    if (!sums.readable)
        return QStringLiteral("unreadable");
    if (sums.size != record.size)
        return QStringLiteral("%1 bytes instead of %2").arg(sums.size).arg(record.size);
    return QStringLiteral("content differs from the published file");
}

} // namespace

QString ContainerObjectPath(const RequiredData& config)
{
    QString path =
        QStringList{config.subUrl, config.downloadRootUrl, config.downloadSubUrl, config.downloadFile}.join(
            '/');
    // Empty parts and parts ending in a slash leave doubled slashes after the join, and each is
    // reduced to one: "a", "", "b/" and "c" give "a//b//c" and then "a/b/c".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

InstallCheckResult CheckInstallation(const QString& installFolder, const RequiredData& config,
                                     const std::function<void(uint64_t, uint64_t, const QString&)>& progress)
{
    InstallCheckResult result;
    result.installedVersion = readInstalledVersion(installFolder);
    const QStringList hosts = config.ContentHosts();
    const QString contentHost = config.rootUrl;
    const QString containerPath = ContainerObjectPath(config);
    if (config.NoteMissingContentHost()) {
        result.error = config.contentHostProblem;
        return result;
    }
    RangedGet transfer(std::make_shared<HostPool>(hosts, BlockDownloader::kFileAttempts - 1), 80, 1);
    QByteArray headerBytes;
    QByteArray manifestBytes;
    Header header;
    Manifest manifest;
    QString refusal;
    const QString where = contentHost + QLatin1Char('/') + containerPath;
    // What the server did not send is no damage of the container: the two are told apart.
    const auto unfetched = [&](const char* part, int code) {
        result.error = QStringLiteral("%1: the container's %2 could not be fetched: %3 (error %4)")
                           .arg(where, QLatin1String(part), RangedGet::Describe(code))
                           .arg(code);
        NoteFailureCause(result.error);
        return result;
    };
    if (const int code = fetchRange(transfer, containerPath, 0, kHeaderLength, headerBytes); code != 0)
        return unfetched("header", code);
    // A bad header skips the manifest fetch and falls through to the generic manifest message
    // below, carrying the header's code.
    int code = ParseHeader(headerBytes, header);
    if (code == MANIFEST_OK) {
        if (const int fetched =
                fetchRange(transfer, containerPath, kHeaderLength, header.manifestLength, manifestBytes);
            fetched != 0)
            return unfetched("manifest", fetched);
        code = ParseManifest(manifestBytes, header, installFolder, manifest, &refusal);
    }
    if (code != MANIFEST_OK) {
        // When ParseManifest filled refusal for an unsafe name, the message is the install folder
        // followed by its words; otherwise the code is shown.
        result.error =
            refusal.isEmpty()
                ? QStringLiteral("%1: the container's manifest is unreadable (error %2)").arg(where).arg(code)
                : QStringLiteral("%1/%2").arg(installFolder, refusal);
        NoteFailureCause(result.error);
        return result;
    }
    result.containerVersion = manifest.version;
    // A missing version.dat or a different version leaves out the manifest pass; the archive pass
    // runs either way.
    result.manifestChecked = result.installedVersion == static_cast<int>(manifest.version);
    const ArchiveIndex index = ReadArchiveIndex(installFolder + QStringLiteral("/Jrc"));
    // total counts only the passes that will run, so done reaches total: each manifest file and
    // each index entry, checked or not, calls progress once.
    const uint64_t total = (result.manifestChecked ? manifest.files.size() : 0) + index.entries.size();
    uint64_t done = 0;
    // Files are checked on every core, and reported in the manifest's order.
    if (result.manifestChecked) {
        ForEachInOrder<std::optional<FileChecksums>>(
            manifest.files.size(),
            [&](size_t i) -> std::optional<FileChecksums> {
                const QString full = installFolder + QLatin1Char('/') + manifest.files[i].localPath();
                // Runs on a worker thread. Anything that is not a regular file, including a folder
                // of the same name, is reported as missing without being read.
                if (!QFileInfo(full).isFile())
                    return std::nullopt;
                return ComputeFileChecksums(full);
            },
            [&](size_t i, std::optional<FileChecksums>& sums) {
                const FileRecord& record = manifest.files[i];
                const QString path = record.localPath();
                if (!sums)
                    result.problems.push_back({path, QStringLiteral("missing")});
                else if (!sums->readable || sums->size != record.size || sums->crc32 != record.crc32 ||
                         sums->sha1 != record.sha1)
                    result.problems.push_back({path, describe(*sums, record)});
                ++result.filesChecked;
                if (progress)
                    progress(++done, total, path);
                return true;
            });
    }
    // The index names the archives the game reads; each carries its own checksum.
    if (!index.readable) {
        result.problems.push_back({QStringLiteral("Jrc/jrd00000.meta"), QStringLiteral("missing")});
    } else if (index.entries.size() < index.claimed) {
        result.problems.push_back(
            {QStringLiteral("Jrc/jrd00000.meta"),
             QStringLiteral("names %1 of its %2 archives").arg(index.entries.size()).arg(index.claimed)});
    }
    ForEachInOrder<ArchiveChecksum>(
        index.entries.size(),
        [&](size_t i) {
            const ArchiveIndexEntry& entry = index.entries[i];
            return entry.checked ? ComputeArchiveChecksum(installFolder + QLatin1Char('/') +
                                                          ArchivePath(QStringLiteral("Jrc"), entry.number))
                                 : ArchiveChecksum{};
        },
        [&](size_t i, ArchiveChecksum& sum) {
            const ArchiveIndexEntry& entry = index.entries[i];
            const QString path = ArchivePath(QStringLiteral("Jrc"), entry.number);
            if (entry.checked) {
                // A path already in problems is not reported a second time.
                const bool listed = std::any_of(result.problems.begin(), result.problems.end(),
                                                [&](const InstallProblem& p) { return p.path == path; });
                // An unreadable archive is called missing when nothing exists at that path. A
                // stored checksum of 0 is not compared, and entries that are not checked are
                // neither hashed nor counted.
                if (!sum.readable && !listed)
                    result.problems.push_back({path, QFileInfo::exists(installFolder + '/' + path)
                                                         ? QStringLiteral("unreadable")
                                                         : QStringLiteral("missing")});
                else if (sum.readable && sum.stored != 0 && sum.stored != sum.computed && !listed)
                    result.problems.push_back({path, QStringLiteral("archive checksum differs")});
                ++result.archivesChecked;
            }
            if (progress)
                progress(++done, total, path);
            return true;
        });
    for (const InstallProblem& problem : result.problems)
        LogWrite(QStringLiteral("verify: %1: %2").arg(problem.path, problem.what));
    // ok is true once both passes ran, whatever problems were found; the outcome of the check is
    // in problems.
    result.ok = true;
    return result;
}
