// The launcher bundle's update manifest ("launcher.bundle"), read from the publisher's server before any
// download: an accepted one names a plain file beside it (no folder, no way up) and a size the update may
// fetch.

#include "FuzzCheck.h"
#include "launcher/app/BundleUpdate.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const auto manifest = bundle::ParseManifest(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &error);
    if (!manifest) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!manifest->archive.isEmpty());
    FUZZ_CHECK(!manifest->archive.contains(QLatin1Char('/')) &&
               !manifest->archive.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!manifest->archive.contains(QLatin1String("..")));
    FUZZ_CHECK(manifest->size > 0 && manifest->size <= bundle::kMaxArchiveBytes);
    FUZZ_CHECK(!manifest->version.isEmpty());
    return 0;
}
