#pragma once
// The client container: a 13-byte header, a manifest of every file of the client, then the files' bytes.
//
//   header:   "vsoc", u8 format version 1, u32 manifest length L (at most 5 MiB), u32 CRC-32 of the manifest
//   manifest: u32 data base, u32 client version, u32 file count, then per file:
//             u8 D, D bytes folder name (UTF-8, "/" or "\" between elements, may be empty),
//             u8 F, F bytes file name (UTF-8), u64 size, u32 CRC-32, 20 bytes SHA-1,
//             u64 offset of the first byte counted from the data base
// Numbers are little-endian.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace container {

constexpr int kHeaderLength = 13;
constexpr uint32_t kMaxManifestLength = 5242880;

enum ManifestError {
    MANIFEST_OK = 0,
    MANIFEST_BAD_HEADER = 1001,
    MANIFEST_BAD_CRC = 1002,
    MANIFEST_TOO_LONG = 1003,
    MANIFEST_UNSAFE_NAME = 1004, // a name would place a file outside the install folder
    MANIFEST_TRUNCATED = 1005,   // records run past the manifest's end
};

struct Header {
    uint32_t manifestLength = 0;
    uint32_t manifestCrc = 0;
};

struct FileRecord {
    QString folder;
    QString name;
    uint64_t size = 0;
    uint32_t crc32 = 0;
    QByteArray sha1;
    uint64_t offset = 0; // absolute, in the container

    // Relative to the install folder, with "/" between elements.
    QString localPath() const;
};

struct Manifest {
    uint32_t dataBase = 0;
    uint32_t version = 0;
    uint64_t totalSize = 0;
    std::vector<FileRecord> files;
};

int ParseHeader(const QByteArray& bytes, Header& header);
// Checks the CRC, then reads every record; every name must stay below installFolder, with no symbolic link
// on its way there. On MANIFEST_UNSAFE_NAME, refusal (when given) names the first such file and why.
int ParseManifest(const QByteArray& bytes, const Header& header, const QString& installFolder,
                  Manifest& manifest, QString* refusal = nullptr);

// The client version a manifest names, read from its first fields alone (what the container's first bytes
// after the header hold); none when they are too short.
std::optional<uint32_t> ReadManifestVersion(const QByteArray& manifestStart);

struct FileChecksums {
    bool readable = false;
    uint64_t size = 0;
    uint32_t crc32 = 0;
    QByteArray sha1;
};
// Size, CRC-32 and SHA-1 of a file, read once in 1 MiB pieces.
FileChecksums ComputeFileChecksums(const QString& path);
// The same for a file already open for reading, from where it stands.
FileChecksums ComputeFileChecksums(QFile& file);

} // namespace container
