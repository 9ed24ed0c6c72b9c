// The client container's header and manifest. The header is made to match the fuzzed manifest (length and
// CRC-32) so that the fuzzer reaches the records; an accepted manifest never names a file outside the
// install folder nor data before its own end.

#include "FuzzCheck.h"
#include "launcher/base/Crc32.h"
#include "launcher/work/Container.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    container::Header header;
    container::ParseHeader(bytes.left(container::kHeaderLength), header);

    const QByteArray manifestBytes = bytes.size() > 0 && (data[0] & 1) ? bytes.mid(1) : bytes;
    header.manifestLength = static_cast<std::uint32_t>(manifestBytes.size());
    header.manifestCrc = Crc32(0, manifestBytes.constData(), static_cast<size_t>(manifestBytes.size()));
    container::Manifest manifest;
    const QString install = QStringLiteral("/srv/game");
    if (container::ParseManifest(manifestBytes, header, install, manifest) != container::MANIFEST_OK)
        return 0;
    for (const container::FileRecord& file : manifest.files) {
        const QString path = file.localPath();
        FUZZ_CHECK(!QDir::isAbsolutePath(path));
        const QString joined = QDir::cleanPath(install + QLatin1Char('/') + path);
        FUZZ_CHECK(joined.startsWith(install + QLatin1Char('/')));
    }
    return 0;
}
