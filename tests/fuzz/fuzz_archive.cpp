// The archive index "Jrc/jrd00000.meta" and the lookup3 check of the archives it names: any index, over a
// folder of two small archives, is checked without a fault, and the check never touches a file outside
// the "Jrc" folder.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/work/ArchiveCheck.h"
#include "launcher/work/Lookup3.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QDir root(FuzzFolder());
    const QString install = root.filePath(QStringLiteral("game"));
    QDir(install).removeRecursively();
    QDir().mkpath(install + QStringLiteral("/Jrc"));
    QFile outside(root.filePath(QStringLiteral("outside.JRC")));
    FUZZ_CHECK(outside.open(QIODevice::WriteOnly | QIODevice::Truncate) && outside.write("keep") == 4);
    outside.close();
    for (int archive = 1; archive <= 2; ++archive) {
        QByteArray body(64 * archive, static_cast<char>(archive));
        const std::uint32_t sum =
            hashlittle(body.constData(), static_cast<size_t>(body.size()), kArchiveHashSeed);
        // Archive 2 is damaged on purpose: its stored sum is off by one.
        const std::uint32_t stored = archive == 2 ? sum + 1 : sum;
        QFile file(QStringLiteral("%1/Jrc/JRD%2.JRC").arg(install).arg(archive, 5, 10, QLatin1Char('0')));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(&stored), 4);
        file.write(body);
    }
    QFile meta(install + QStringLiteral("/Jrc/jrd00000.meta"));
    FUZZ_CHECK(meta.open(QIODevice::WriteOnly));
    meta.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    meta.close();

    RunArchiveCheck(install, nullptr);
    FUZZ_CHECK(QFile::exists(root.filePath(QStringLiteral("outside.JRC"))));
    return 0;
}
