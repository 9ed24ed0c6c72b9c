// The archive index "Jrc/jrd00000.meta" and the lookup3 check of the archives it names: any index, over a
// folder of a sound and a damaged archive, is checked without a fault; the check never touches a file
// outside the "Jrc" folder, creates none, and never removes or changes the sound archive.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/work/ArchiveCheck.h"
#include "launcher/work/Lookup3.h"

namespace {

// Archive 1 is sound; archive 2 is damaged on purpose (its stored sum is off by one).
QByteArray ArchiveBytes(int archive)
{
    const QByteArray body(64 * archive, static_cast<char>(archive));
    const std::uint32_t sum =
        hashlittle(body.constData(), static_cast<size_t>(body.size()), kArchiveHashSeed);
    const std::uint32_t stored = archive == 2 ? sum + 1 : sum;
    return QByteArray(reinterpret_cast<const char*>(&stored), 4) + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QDir root(FuzzFolder());
    const QString install = root.filePath(QStringLiteral("game"));
    const QString jrc = install + QStringLiteral("/Jrc");
    static const QString archives[] = {jrc + QStringLiteral("/JRD00001.JRC"),
                                       jrc + QStringLiteral("/JRD00002.JRC")};
    static const QByteArray archiveBytes[] = {ArchiveBytes(1), ArchiveBytes(2)};
    static const QStringList expected = {QStringLiteral("JRD00001.JRC"), QStringLiteral("JRD00002.JRC"),
                                         QStringLiteral("jrd00000.meta")};
    // The folder is made once; between inputs only the damaged archive the check removed is put back.
    static const bool made = [&] {
        QDir().mkpath(jrc);
        FuzzWriteFile(root.filePath(QStringLiteral("outside.JRC")), "keep");
        return true;
    }();
    (void)made;
    for (int i = 0; i < 2; ++i) {
        if (!QFile::exists(archives[i]))
            FuzzWriteFile(archives[i], archiveBytes[i]);
    }
    FuzzWriteFile(jrc + QStringLiteral("/jrd00000.meta"),
                  QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    RunArchiveCheck(install, nullptr);
    FUZZ_CHECK(FuzzReadFile(root.filePath(QStringLiteral("outside.JRC"))) == "keep");
    FUZZ_CHECK(FuzzReadFile(archives[0]) == archiveBytes[0]);
    FUZZ_CHECK(!QFile::exists(archives[1]) || FuzzReadFile(archives[1]) == archiveBytes[1]);
    for (const QString& name : FuzzEntries(jrc))
        FUZZ_CHECK(expected.contains(name));
    FUZZ_CHECK(FuzzEntries(install) == QStringList{QStringLiteral("Jrc")});
    return 0;
}
