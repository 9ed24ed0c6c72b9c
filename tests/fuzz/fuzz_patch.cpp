// The patch file: any bytes are read as a catalogue without a fault, and a patch that passes the catalogue
// check is applied to a small base folder without a fault and without touching anything outside it.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/work/patch/PatchApply.h"
#include "launcher/work/patch/PatchFormat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    patchfmt::Catalogue catalogue;
    if (patchfmt::ReadCatalogue(buffer, catalogue) != patchfmt::READ_OK)
        return 0;
    for (const patchfmt::Entry& entry : catalogue.entries)
        FUZZ_CHECK(patchfmt::IsSafeRelativePath(entry.path));

    const QDir root(FuzzFolder());
    const QString base = root.filePath(QStringLiteral("base"));
    QDir(base).removeRecursively();
    QDir().mkpath(base + QStringLiteral("/data"));
    WriteFile(base + QStringLiteral("/a.txt"), QByteArray("version one of a\n").repeated(8));
    WriteFile(base + QStringLiteral("/data/b.bin"), QByteArray(300, '\x5A'));
    WriteFile(root.filePath(QStringLiteral("outside.txt")), "keep");
    const QString patchFile = root.filePath(QStringLiteral("1.JRP"));
    WriteFile(patchFile, bytes);

    ApplyPatchFile(patchFile, base, nullptr);
    QFile outside(root.filePath(QStringLiteral("outside.txt")));
    FUZZ_CHECK(outside.open(QIODevice::ReadOnly) && outside.readAll() == "keep");
    FUZZ_CHECK(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 3);
    return 0;
}
