#pragma once
// The binary patch file ("%d.JRP"): every change that brings the files below a folder from one version to
// the next. All numbers are little-endian.
//
//   u16 magic 0x584B
//   u16 format version: 1; 2 when segments name their coding; 3 when a segment may be a copy (the
//       writer uses the lowest that holds its segments; above 257 is refused)
//   u32 flags (bit 0: password protected)
//   u32 entry count
//   u32 reserved (0)
//   u32 comment length, UTF-8 comment
//   u32 notice length, UTF-8 rights notice
//   entries, in the order they are applied:
//     u8 operation, u8 reserved, u16 path length, UTF-8 path relative to the target folder ("/" between
//     elements; never absolute, never "." or ".." elements, no "\" and no NUL)
//     replace and delta:        u64 old size, 32-byte SHA-256 of the old file
//     add, replace and delta:   u64 new size, 32-byte SHA-256 of the new file, u32 segment count, segments
//   segment: u64 reference offset, u64 reference length (a window of the old file; 0 for add and replace),
//            u64 new length, [version 2 and later: u8 coding], u64 data length, data
//   coding: 0 (and every segment of version 1): the data is one zstd frame that decodes to the new length,
//             with the reference window as its prefix dictionary (the technique of `zstd --patch-from`)
//           1: the same, coded with the x86 branch filter (BranchFilter.h): the window is filtered before
//              it serves as the prefix, and the decoded segment is unfiltered at its offset in the new file
//           2 (version 3 and later): a copy: no data, the new bytes are the reference window itself (a
//              delta only, the window as long as the segment)
//
// The segments of a file decode, in order, to the whole new file. Segments keep the memory an apply needs
// to one reference window plus one segment, whatever the size of the file.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

namespace patchfmt {

constexpr uint16_t kMagic = 0x584B;
constexpr uint16_t kFormatVersion = 1;
constexpr uint16_t kCodingFormatVersion = 2;
constexpr uint16_t kCopyFormatVersion = 3;
constexpr uint16_t kMaxFormatVersion = 257;
constexpr uint32_t kFlagPassword = 1;
constexpr uint64_t kMaxSegmentLength = 64ull << 20;
constexpr uint64_t kMaxReferenceLength = 256ull << 20;
constexpr int kHashLength = 32;

enum class Operation : uint8_t {
    AddFile = 1,
    ReplaceFile = 2,
    DeltaFile = 3,
    DeleteFile = 4,
    CreateFolder = 5,
    DeleteFolder = 6,
};

struct FileState {
    uint64_t size = 0;
    QByteArray sha256;
};

enum class Coding : uint8_t {
    Zstd = 0,
    ZstdX86Branches = 1,
    Copy = 2,
};

// The lowest format version that carries a segment of this coding.
uint16_t FormatVersionFor(Coding coding);

struct Segment {
    uint64_t referenceOffset = 0;
    uint64_t referenceLength = 0;
    uint64_t newLength = 0;
    uint64_t dataOffset = 0; // position of the data in the patch file
    uint64_t dataLength = 0;
    Coding coding = Coding::Zstd;
};

struct Entry {
    Operation operation = Operation::AddFile;
    QString path;
    FileState oldState;
    FileState newState;
    std::vector<Segment> segments;

    bool hasOldState() const
    {
        return operation == Operation::ReplaceFile || operation == Operation::DeltaFile;
    }
    bool hasContent() const { return hasOldState() || operation == Operation::AddFile; }
};

struct Catalogue {
    uint16_t formatVersion = kFormatVersion;
    uint32_t flags = 0;
    QString comment;
    QString notice;
    std::vector<Entry> entries;
    uint64_t contentBytes = 0; // sum of all new sizes, for progress
};

// Engine error numbers beyond those shared with the launcher's callers.
enum ReadError {
    READ_OK = 0,
    READ_BAD_MAGIC = 20,
    READ_BAD_VERSION = 21,
    READ_CORRUPT = 22,
    READ_UNSAFE_PATH = 23,
};

// Reads and checks the whole structure of a patch without decoding any data. Nothing is applied when
// this fails, so a patch with one bad entry changes no file.
int ReadCatalogue(QIODevice& device, Catalogue& catalogue);

// A relative path that stays below the folder it is joined to.
bool IsSafeRelativePath(const QString& path);

} // namespace patchfmt
