#include "launcher/work/ArchiveCheck.h"

#include "launcher/action/WorkProgress.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/TransferCounters.h"
#include "launcher/work/Lookup3.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <sys/mman.h>

namespace {

constexpr qsizetype kIndexHeader = 8;
constexpr qsizetype kIndexEntry = 12;

void notify(CWorkProgress* progress)
{
    if (progress != nullptr)
        progress->Notify();
}

} // namespace

ArchiveChecksum ComputeArchiveChecksum(const QString& path)
{
    ArchiveChecksum result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return result;
    uchar stored[4];
    if (file.read(reinterpret_cast<char*>(stored), 4) != 4)
        return result;
    result.stored = qFromLittleEndian<uint32_t>(stored);
    const qint64 length = file.size() - 4;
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
    result.computed = hashlittle(data, static_cast<size_t>(length), kArchiveHashSeed);
    file.unmap(data);
    result.readable = true;
    return result;
}

int RunArchiveCheck(const QString& installFolder, CWorkProgress* progress)
{
    if (progress != nullptr) {
        progress->SetKind(WORK_FILECHECK);
        progress->SetPhase(PHASE_READY);
    }
    notify(progress);
    const QString folder = installFolder + QStringLiteral("/Jrc");
    QFile meta(folder + QStringLiteral("/jrd00000.meta"));
    if (!meta.open(QIODevice::ReadOnly)) {
        LogWrite(QStringLiteral("meta file open error. (%1)").arg(errno));
        return 0;
    }
    const QByteArray index = meta.readAll();
    meta.close();
    const auto* bytes = reinterpret_cast<const uchar*>(index.constData());
    const uint32_t count = index.size() >= kIndexHeader ? qFromLittleEndian<uint32_t>(bytes + 4) : 0;
    if (count == 0) {
        LogWrite(QStringLiteral("meta file _numPackages is 0"));
        return 0;
    }
    if (progress != nullptr) {
        progress->SetPhase(PHASE_RUNNING);
        progress->SetJobTotal(count);
        progress->SetItemTotal(count);
    }
    notify(progress);

    int result = 1;
    // An index cut short names fewer archives than it claims: what it names is checked, and the
    // check as a whole cannot pass.
    const qsizetype available = (index.size() - kIndexHeader) / kIndexEntry;
    if (available < static_cast<qsizetype>(count)) {
        LogWrite(QStringLiteral("meta file is shorter than its package table (%1 of %2)")
                     .arg(available)
                     .arg(count));
        result = 0;
    }
    const uint32_t checked = static_cast<uint32_t>(std::min<qsizetype>(available, count));
    for (uint32_t i = 0; i < checked; ++i) {
        const uchar* entry = bytes + kIndexHeader + static_cast<qsizetype>(i) * kIndexEntry;
        if (qFromLittleEndian<uint32_t>(entry + 8) == 0)
            continue;
        const QString path = QStringLiteral("%1/JRD%2.JRC")
                                 .arg(folder)
                                 .arg(qFromLittleEndian<uint32_t>(entry), 5, 10, QLatin1Char('0'));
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
        if (sum.stored == 0)
            continue;
        if (sum.computed != sum.stored) {
            LogWrite(QStringLiteral("%1 vs %2")
                         .arg(static_cast<int32_t>(sum.computed))
                         .arg(static_cast<int32_t>(sum.stored)));
            result = 0;
            QFile::remove(path);
        }
        transferCounters().filecheck.fetch_add(1);
        if (progress != nullptr)
            progress->SetItemDone(i);
        notify(progress);
    }
    if (progress != nullptr)
        progress->SetKind(WORK_PATCH);
    return result;
}
