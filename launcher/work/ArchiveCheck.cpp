/*
 * Checks the game's data archives against checksums stored in their own first four bytes.
 * ReadArchiveIndex turns the meta file into a claimed count and the whole entries present.
 * RunArchiveCheck walks those entries in order and hashes each flagged archive with
 * ComputeArchiveChecksum, which hashes through a memory mapping. A mismatch fails the check and
 * removes the archive through a handle confined to the install folder.
 */
#include "launcher/work/ArchiveCheck.h"

#include "launcher/base/LogFile.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/work/Lookup3.h"
#include "platform/ConfinedFolder.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <sys/mman.h>

namespace {

// The meta file is an 8-byte header with the count at offset 4, then 12-byte entries. Each entry
// has the archive number at offset 0 and the checked flag at offset 8, all little-endian.
constexpr qsizetype kIndexHeader = 8;
constexpr qsizetype kIndexEntry = 12;

// The check is a step of its own inside the job that runs it: it starts and finishes on the stream,
// whichever way it ends.
class CheckOnStream {
public:
    // A null progress is allowed, and every report is then skipped.
    explicit CheckOnStream(CWorkProgress* progress) : m_progress(progress)
    {
        if (m_progress != nullptr)
            m_progress->Started(WORK_FILECHECK);
    }
    // Runs on every return from RunArchiveCheck, the early error returns included, so each Started
    // is matched by exactly one Finished.
    ~CheckOnStream()
    {
        if (m_progress != nullptr)
            m_progress->Finished();
    }
    CheckOnStream(const CheckOnStream&) = delete;
    CheckOnStream& operator=(const CheckOnStream&) = delete;

    void Progress(uint64_t done, uint64_t total)
    {
        if (m_progress != nullptr)
            m_progress->Progress(done, total);
    }

private:
    CWorkProgress* m_progress;
};

} // namespace

ArchiveChecksum ComputeArchiveChecksum(const QString& path)
{
    ArchiveChecksum result;
    QFile file(path);
    // A file under 4 bytes has no room for a stored checksum, so it stays unreadable.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return result;
    uchar stored[4];
    if (file.read(reinterpret_cast<char*>(stored), 4) != 4)
        return result;
    result.stored = qFromLittleEndian<uint32_t>(stored);
    const qint64 length = file.size() - 4;
    // When the file holds only the checksum, the hash of no bytes is taken without mapping
    // anything.
    if (length == 0) {
        result.computed = hashlittle(nullptr, 0, kArchiveHashSeed);
        result.readable = true;
        return result;
    }
    // Hashed from a mapping: the archive is never copied into the process's own memory.
    uchar* data = file.map(4, length);
    if (data == nullptr)
        return result;
    ::madvise(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(data) & ~uintptr_t(4095)),
              static_cast<size_t>(length) + (reinterpret_cast<uintptr_t>(data) & 4095), MADV_SEQUENTIAL);
    // The advice above rounds the address down to a 4096-byte boundary and lengthens the span by
    // the bytes skipped. A mapping 4 bytes into a page is advised from the page start over length
    // + 4 bytes.
    result.computed = hashlittle(data, static_cast<size_t>(length), kArchiveHashSeed);
    file.unmap(data);
    result.readable = true;
    return result;
}

ArchiveIndex ReadArchiveIndex(const QString& jrcFolder)
{
    ArchiveIndex index;
    QFile meta(jrcFolder + QStringLiteral("/jrd00000.meta"));
    if (!meta.open(QIODevice::ReadOnly))
        return index;
    index.readable = true;
    const QByteArray bytes = meta.readAll();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // A header shorter than 8 bytes counts as claiming no archives.
    index.claimed = bytes.size() >= kIndexHeader ? qFromLittleEndian<uint32_t>(data + 4) : 0;
    const qsizetype available = std::max<qsizetype>(0, (bytes.size() - kIndexHeader) / kIndexEntry);
    // Only whole entries are kept, and no more than the header claims. A file of 8 + 30 bytes
    // holds 2 whole entries, so a claimed count of 5 yields 2 entries and a claimed count of 1
    // yields 1.
    const auto listed = static_cast<qsizetype>(std::min<qsizetype>(available, index.claimed));
    for (qsizetype i = 0; i < listed; ++i) {
        const uchar* entry = data + kIndexHeader + i * kIndexEntry;
        index.entries.push_back(
            {qFromLittleEndian<uint32_t>(entry), qFromLittleEndian<uint32_t>(entry + 8) != 0});
    }
    return index;
}

QString ArchivePath(const QString& jrcFolder, uint32_t number)
{
    // Number 42 gives "<folder>/JRD00042.JRC". The width is a minimum, so numbers past 99999 get
    // more digits.
    return QStringLiteral("%1/JRD%2.JRC").arg(jrcFolder).arg(number, 5, 10, QLatin1Char('0'));
}

int RunArchiveCheck(const QString& installFolder, CWorkProgress* progress)
{
    CheckOnStream stream(progress);
    const QString folder = installFolder + QStringLiteral("/Jrc");
    const ArchiveIndex index = ReadArchiveIndex(folder);
    if (!index.readable) {
        LogWrite(QStringLiteral("meta file open error. (%1)").arg(errno));
        return 0;
    }
    const uint32_t count = index.claimed;
    // An index that opens but claims no archives also fails the check.
    if (count == 0) {
        LogWrite(QStringLiteral("meta file _numPackages is 0"));
        return 0;
    }
    // The total is the claimed count, so for a cut-short index the step ends below its total.
    stream.Progress(0, count);

    // A damaged archive is removed from the folder's own handle: never through a link planted in it.
    const platform::ConfinedFolder install(installFolder);
    int result = 1;
    // An index cut short names fewer archives than it claims: what it names is checked, and the
    // check as a whole cannot pass.
    const auto available = static_cast<qsizetype>(index.entries.size());
    if (available < static_cast<qsizetype>(count)) {
        LogWrite(QStringLiteral("meta file is shorter than its package table (%1 of %2)")
                     .arg(available)
                     .arg(count));
        result = 0;
    }
    const uint32_t checked = static_cast<uint32_t>(std::min<qsizetype>(available, count));
    for (uint32_t i = 0; i < checked; ++i) {
        stream.Progress(i, count);
        // A pause holds the check between two archives; a request to end stops it there.
        if (progress != nullptr && !progress->HoldWhilePaused()) {
            LogWrite(QStringLiteral("archive check stopped after %1 of %2 archives").arg(i).arg(count));
            // A stop is reported as stopped only while no fault is known; once something has
            // failed, the 0 stands.
            return result == 1 ? kArchiveCheckStopped : 0;
        }
        // An unflagged archive is not read, but it still counts as gone through.
        if (!index.entries[i].checked)
            continue;
        const QString path = ArchivePath(folder, index.entries[i].number);
        // A missing archive fails the check, and the remaining archives are still checked.
        if (!QFile::exists(path)) {
            LogWrite(QStringLiteral("target file opne error. %1").arg(path));
            result = 0;
            continue;
        }
        const ArchiveChecksum sum = ComputeArchiveChecksum(path);
        if (!sum.readable) {
            LogWrite(QStringLiteral("target file is too short or unreadable. %1").arg(path));
            result = 0;
            continue;
        }
        // A stored 0 means there is no checksum to compare, so the archive passes.
        if (sum.stored == 0)
            continue;
        if (sum.computed != sum.stored) {
            LogWrite(QStringLiteral("%1 vs %2")
                         .arg(static_cast<int32_t>(sum.computed))
                         .arg(static_cast<int32_t>(sum.stored)));
            result = 0;
            // The path is relative to the install folder, since the confined handle takes it that
            // way, e.g. "Jrc/JRD00042.JRC".
            const QString relative = ArchivePath(QStringLiteral("Jrc"), index.entries[i].number);
            platform::ConfinedFolder::Failure failure;
            // A failed removal is only logged; the result is already 0.
            if (!install.removeFile(relative, &failure))
                LogWrite(QStringLiteral("damaged archive not removed. %1: %2")
                             .arg(relative, failure.reason(relative)));
        }
    }
    stream.Progress(checked, count);
    return result;
}
