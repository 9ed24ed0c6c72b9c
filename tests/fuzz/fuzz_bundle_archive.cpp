// The launcher bundle archive (tar + zstd) a whole-bundle update downloads. The check reads it whole
// without writing; an archive it accepts unpacks only inside its target folder, with no link in it, or
// fails with a reason.

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "launcher/app/BundleArchive.h"

#include <QDirIterator>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxBytes = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("bundle-archive", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0);
    FUZZ_CHECK(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

    const QString folderName = QStringLiteral("launcher-1.0.0.12");
    const bundle::ArchiveCheck check =
        bundle::CheckArchive(fd, folderName, QStringLiteral("1.0.0.12"), kMaxBytes);
    FUZZ_CHECK(check.ok != !check.error.isEmpty());
    FUZZ_CHECK(FuzzEntries(FuzzFolder()).isEmpty());
    if (!check.ok)
        return 0;
    FUZZ_CHECK(check.bytes <= kMaxBytes);

    const QString target = FuzzFolder() + QStringLiteral("/unpacked");
    QString error;
    const bool unpacked = bundle::UnpackArchive(fd, folderName, target, &error);
    FUZZ_CHECK(unpacked || !error.isEmpty());
    FUZZ_CHECK(FuzzEntries(FuzzFolder()) == QStringList{QStringLiteral("unpacked")});
    std::uint64_t bytes = 0;
    for (QDirIterator it(target, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QFileInfo entry = it.nextFileInfo();
        FUZZ_CHECK(!entry.isSymLink());
        FUZZ_CHECK(!(entry.permissions() & (QFile::WriteGroup | QFile::WriteOther)));
        if (entry.isFile())
            bytes += static_cast<std::uint64_t>(entry.size());
    }
    FUZZ_CHECK(bytes <= check.bytes);
    if (unpacked)
        FUZZ_CHECK(QFileInfo::exists(target + QStringLiteral("/bundle.ini")));
    FUZZ_CHECK(QDir(target).removeRecursively());
    return 0;
}
