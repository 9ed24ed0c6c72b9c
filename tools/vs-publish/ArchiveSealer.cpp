/*
 * Seals every archive in the folder whose name is JRD, five digits and .JRC, then writes the
 * folder's index. An archive's first four bytes are overwritten with its computed checksum only
 * when they differ from it. Each archive adds a table row of its number, its size and the value 1,
 * in name order. The index is a 1, the count and that table, and it is rewritten through QSaveFile
 * only when its bytes differ from the file already there, so a repeated run touches neither the
 * archives nor the index.
 */
#include "ArchiveSealer.h"

#include "launcher/base/LittleEndian.h"
#include "launcher/work/ArchiveCheck.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

SealResult SealArchives(const QString& jrcFolder)
{
    SealResult result;
    // The glob below also lets through names such as JRD12.JRC or JRD123456.JRC; this pattern
    // skips them and captures the five digits, e.g. 00042 from JRD00042.JRC, which toUInt later
    // reads as 42.
    const QRegularExpression archiveName(QStringLiteral("^JRD(\\d{5})\\.JRC$"));
    const QStringList names =
        QDir(jrcFolder).entryList({QStringLiteral("JRD*.JRC")}, QDir::Files, QDir::Name);
    QByteArray table;
    uint32_t count = 0;
    for (const QString& name : names) {
        const auto match = archiveName.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = jrcFolder + QLatin1Char('/') + name;
        QFile archive(path);
        // Opening for writing here fails at once on a read-only archive, and four bytes are the
        // least that can hold the checksum.
        if (!archive.open(QIODevice::ReadWrite) || archive.size() < 4) {
            result.error =
                QStringLiteral("%1 cannot be sealed (unreadable or shorter than 4 bytes)").arg(path);
            return result;
        }
        const qint64 size = archive.size();
        archive.close();
        // An archive that is already sealed keeps its bytes and its date: a rerun changes nothing.
        const ArchiveChecksum sum = ComputeArchiveChecksum(path);
        if (sum.stored != sum.computed) {
            if (!archive.open(QIODevice::ReadWrite)) {
                result.error = QStringLiteral("cannot write %1").arg(path);
                return result;
            }
            uchar stored[4];
            qToLittleEndian(sum.computed, stored);
            archive.write(reinterpret_cast<const char*>(stored), 4);
            archive.close();
        }
        AppendU32(table, match.captured(1).toUInt());
        AppendU32(table, static_cast<uint32_t>(size));
        AppendU32(table, 1);
        ++count;
        result.sealed.append(name);
    }
    // An index of nothing would pass every check while the archives are somewhere else.
    if (count == 0) {
        result.error = QStringLiteral("no archives (JRD#####.JRC) in %1").arg(jrcFolder);
        return result;
    }
    QByteArray index;
    AppendU32(index, 1);
    AppendU32(index, count);
    index.append(table);
    QFile existing(jrcFolder + QStringLiteral("/jrd00000.meta"));
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == index) {
        result.ok = true;
        return result;
    }
    QSaveFile meta(jrcFolder + QStringLiteral("/jrd00000.meta"));
    if (!meta.open(QIODevice::WriteOnly) || meta.write(index) != index.size() || !meta.commit()) {
        result.error = QStringLiteral("cannot write the index in %1").arg(jrcFolder);
        return result;
    }
    result.ok = true;
    return result;
}
