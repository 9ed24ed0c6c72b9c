// The patch file: any bytes are read as a catalogue without a fault, and a patch that passes the catalogue
// check is applied to a small base folder without a fault and without touching anything outside it.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/patch/PatchFormat.h"
#include "launcher/work/PatchApply.h"

#include <QBuffer>
#include <QDirIterator>
#include <map>

namespace {

const std::map<QString, QByteArray>& BaseFiles()
{
    static const std::map<QString, QByteArray> files = {
        {QStringLiteral("a.txt"), QByteArray("version one of a\n").repeated(8)},
        {QStringLiteral("data/b.bin"), QByteArray(300, '\x5A')},
    };
    return files;
}

// True when the base folder holds exactly its files with their bytes (and the folder "data").
bool BaseIsWhole(const QString& base)
{
    std::size_t files = 0;
    QDirIterator entries(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString relative = path.mid(base.size() + 1);
        const QFileInfo info = entries.fileInfo();
        if (info.isSymLink())
            return false;
        if (info.isDir()) {
            if (relative != QLatin1String("data"))
                return false;
            continue;
        }
        const auto file = BaseFiles().find(relative);
        if (file == BaseFiles().end() || FuzzReadFile(path) != file->second)
            return false;
        ++files;
    }
    return files == BaseFiles().size();
}

// The base is rebuilt only when the last patch changed it: most inputs leave it as it was.
void RestoreBase(const QString& base)
{
    if (BaseIsWhole(base))
        return;
    QDir(base).removeRecursively();
    QDir().mkpath(base + QStringLiteral("/data"));
    for (const auto& [path, bytes] : BaseFiles())
        FuzzWriteFile(base + QLatin1Char('/') + path, bytes);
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
    static const bool outsideWritten = [&] {
        FuzzWriteFile(root.filePath(QStringLiteral("outside.txt")), "keep");
        return true;
    }();
    (void)outsideWritten;
    RestoreBase(base);
    const QString patchFile = root.filePath(QStringLiteral("1.JRP"));
    FuzzWriteFile(patchFile, bytes);

    ApplyPatchFile(patchFile, base, nullptr);
    FUZZ_CHECK(FuzzReadFile(root.filePath(QStringLiteral("outside.txt"))) == "keep");
    FUZZ_CHECK(FuzzEntries(root.path()).size() == 3);
    return 0;
}
