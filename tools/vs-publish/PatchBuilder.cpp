/*
 * Builds a patch file that turns oldFolder into newFolder. plan() compares the two trees and lists
 * operations in a fixed order, and BuildPatch() writes a header and one record per operation. For
 * added, replaced and changed files, Writer::writeContent() adds the sizes and SHA-256 digests and
 * then the new content in segments, each compressed with zstd. Each segment of a changed file is
 * compressed against a window of the old file, so bytes the two versions share cost little. Output
 * goes through a QSaveFile that is committed only after every entry is written.
 */
#include "PatchBuilder.h"

#include "FolderTree.h"
#include "launcher/work/Digest.h"
#include "launcher/work/patch/PatchFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>
#include <zstd.h>

using namespace patchfmt;

namespace {

struct PlannedEntry {
    Operation operation;
    QString path;
};

// Lets unique_ptr free the zstd context with ZSTD_freeCCtx.
struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Holds references to the output file and the options, so it must not outlive them. One zstd
// context serves every segment of every file.
class Writer {
public:
    Writer(QSaveFile& out, const PatchBuildOptions& options)
        : m_out(out), m_options(options), m_cctx(ZSTD_createCCtx())
    {
    }

    // Returns true only when every byte was accepted.
    bool write(const QByteArray& bytes) { return m_out.write(bytes) == bytes.size(); }

    // Writes the state and segments of one file whose content comes from newPath.
    bool writeContent(const PlannedEntry& entry, const QString& oldPath, const QString& newPath,
                      QString& error)
    {
        QFile source(newPath);
        QFile old(oldPath);
        if (!source.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1").arg(newPath);
            return false;
        }
        const bool delta = entry.operation == Operation::DeltaFile;
        // Every operation except AddFile needs the old file, for its size and digest, even when no
        // reference bytes are used.
        if (entry.operation != Operation::AddFile && !old.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1").arg(oldPath);
            return false;
        }
        QByteArray head;
        // The state record holds the old size and SHA-256 (except for AddFile), the new size and
        // SHA-256, and then the segment count.
        if (entry.operation != Operation::AddFile) {
            AppendU64(head, static_cast<uint64_t>(old.size()));
            head.append(*Digest::ofFile(Digest::Algorithm::Sha256, oldPath));
        }
        const auto newSize = static_cast<uint64_t>(source.size());
        AppendU64(head, newSize);
        const auto newHash = Digest::ofFile(Digest::Algorithm::Sha256, newPath);
        if (!newHash) {
            error = QStringLiteral("cannot read %1").arg(newPath);
            return false;
        }
        head.append(*newHash);
        const uint64_t segmentLength = m_options.segmentLength;
        // Rounds up. Example: with segmentLength 1,048,576, a 2,500,000-byte file gives 3 segments
        // of 1,048,576, 1,048,576 and 402,848 bytes. An empty file gives 0, and no segments
        // follow.
        const auto count = static_cast<uint32_t>((newSize + segmentLength - 1) / segmentLength);
        AppendU32(head, count);
        if (!write(head))
            return false;
        const auto oldSize = static_cast<uint64_t>(old.size());
        for (uint64_t start = 0; start < newSize; start += segmentLength) {
            const uint64_t length = std::min(segmentLength, newSize - start);
            const QByteArray content = source.read(static_cast<qint64>(length));
            uint64_t refOffset = 0;
            uint64_t refLength = 0;
            // Only DeltaFile gets a reference; AddFile and ReplaceFile segments record an offset
            // and a length of 0.
            if (delta && oldSize > 0) {
                // The region of the old file where this region of the new one most likely came from, with room
                // on both sides for what insertions and deletions have shifted.
                const auto center =
                    static_cast<uint64_t>(static_cast<double>(start) * static_cast<double>(oldSize) /
                                          static_cast<double>(std::max<uint64_t>(newSize, 1)));
                // Worked example: oldSize 1,000, newSize 1,250 and start 500 give a center of 400.
                // With length 250 and margin 100, the window runs from 300 to min(1,000, 750) =
                // 750, so refLength is 450.
                refOffset = center > m_options.referenceMargin ? center - m_options.referenceMargin : 0;
                const uint64_t refEnd = std::min(oldSize, center + length + m_options.referenceMargin);
                // Keeps refOffset at or before refEnd, so refLength cannot wrap below zero.
                refOffset = std::min(refOffset, refEnd);
                refLength = refEnd - refOffset;
            }
            QByteArray reference;
            if (refLength > 0) {
                old.seek(static_cast<qint64>(refOffset));
                reference = old.read(static_cast<qint64>(refLength));
            }
            QByteArray compressed;
            if (!compress(content, reference, compressed)) {
                error = QStringLiteral("cannot compress %1").arg(newPath);
                return false;
            }
            QByteArray segment;
            AppendU64(segment, refOffset);
            AppendU64(segment, refLength);
            AppendU64(segment, length);
            AppendU64(segment, static_cast<uint64_t>(compressed.size()));
            // The segment record holds the reference offset and length in the old file, the
            // uncompressed length and the compressed size, followed by the compressed bytes.
            if (!write(segment) || !write(compressed))
                return false;
        }
        return true;
    }

private:
    bool compress(const QByteArray& content, const QByteArray& reference, QByteArray& out)
    {
        ZSTD_CCtx* c = m_cctx.get();
        // Clears both the session and the parameters, so the previous segment's prefix and
        // settings do not carry over. That is why every parameter is set again below.
        ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, m_options.level);
        const double span = static_cast<double>(reference.size() + content.size()) + 1;
        // The window covers the reference plus the content, so matches can reach back to the start
        // of the prefix. Example: 450 + 250 + 1 = 701, and log2 of about 9.45 rounds up to 10;
        // about 2.2 million bytes give 22. The result is clamped to 10..30.
        const int windowLog = std::clamp(static_cast<int>(std::ceil(std::log2(span))), 10, 30);
        ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
        // Worker threads: besides the speed, libzstd's single-threaded path finds far fewer long matches
        // in a large prefix (measured: a 32 MiB segment against a 96 MiB window codes to 3.5 MB single-
        // threaded and to 0.3 MB with workers, as `zstd --patch-from` does).
        ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers,
                               static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
        // Records the uncompressed size in the frame header.
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
        // An empty reference is never set, so AddFile and ReplaceFile segments are compressed on
        // their own.
        if (!reference.isEmpty())
            ZSTD_CCtx_refPrefix(c, reference.constData(), static_cast<size_t>(reference.size()));
        // compressBound is the worst-case output size, so one call fits in the buffer, which is
        // then cut to the bytes actually produced.
        out.resize(static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(content.size()))));
        const size_t n = ZSTD_compress2(c, out.data(), static_cast<size_t>(out.size()), content.constData(),
                                        static_cast<size_t>(content.size()));
        if (ZSTD_isError(n))
            return false;
        out.resize(static_cast<qsizetype>(n));
        return true;
    }

    QSaveFile& m_out;
    const PatchBuildOptions& m_options;
    std::unique_ptr<ZSTD_CCtx, CCtxDeleter> m_cctx;
};

// Compares sizes first, so files of different lengths are never hashed; equal sizes fall back to
// comparing SHA-256 digests.
bool sameContent(const QString& a, const QString& b)
{
    if (QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    return Digest::ofFile(Digest::Algorithm::Sha256, a) == Digest::ofFile(Digest::Algorithm::Sha256, b);
}

std::vector<PlannedEntry> plan(const QString& oldFolder, const QString& newFolder, PatchBuildResult& result)
{
    const FolderTree oldTree = ScanFolderTree(oldFolder);
    const FolderTree newTree = ScanFolderTree(newFolder);
    const QSet<QString> oldFiles(oldTree.files.begin(), oldTree.files.end());
    const QSet<QString> newFiles(newTree.files.begin(), newTree.files.end());
    const QSet<QString> oldFolders(oldTree.folders.begin(), oldTree.folders.end());
    const QSet<QString> newFolders(newTree.folders.begin(), newTree.folders.end());

    // Order: create folders, add or change files, delete files, delete folders. Folders thus exist
    // before files go into them and are emptied before they are removed.
    std::vector<PlannedEntry> entries;
    for (const QString& folder : newTree.folders) { // sorted: parents first
        if (!oldFolders.contains(folder))
            entries.push_back({Operation::CreateFolder, folder});
    }
    // Only file entries update added, changed and removed; folder entries are not counted.
    for (const QString& file : newTree.files) {
        if (!oldFiles.contains(file)) {
            entries.push_back({Operation::AddFile, file});
            ++result.added;
        } else if (!sameContent(oldFolder + '/' + file, newFolder + '/' + file)) {
            // An empty old file has no bytes to reference, so it becomes ReplaceFile instead of
            // DeltaFile.
            const bool oldEmpty = QFileInfo(oldFolder + '/' + file).size() == 0;
            entries.push_back({oldEmpty ? Operation::ReplaceFile : Operation::DeltaFile, file});
            ++result.changed;
        }
    }
    for (const QString& file : oldTree.files) {
        if (!newFiles.contains(file)) {
            entries.push_back({Operation::DeleteFile, file});
            ++result.removed;
        }
    }
    for (auto it = oldTree.folders.crbegin(); it != oldTree.folders.crend(); ++it) { // children first
        if (!newFolders.contains(*it))
            entries.push_back({Operation::DeleteFolder, *it});
    }
    return entries;
}

} // namespace

PatchBuildResult BuildPatch(const QString& oldFolder, const QString& newFolder, const QString& outFile,
                            const PatchBuildOptions& options)
{
    PatchBuildResult result;
    if (!QFileInfo(oldFolder).isDir() || !QFileInfo(newFolder).isDir()) {
        result.error = QStringLiteral("both folders must exist");
        return result;
    }
    // Planning happens before the output is opened, so the result's counts are filled in even when
    // writing fails later.
    const std::vector<PlannedEntry> entries = plan(oldFolder, newFolder, result);
    QDir().mkpath(QFileInfo(outFile).absolutePath());
    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    Writer writer(out, options);
    // The header holds the magic, the format version, a zero u32, the entry count, another zero
    // u32, and then the comment and the notice.
    QByteArray header;
    AppendU16(header, kMagic);
    AppendU16(header, kFormatVersion);
    AppendU32(header, 0);
    AppendU32(header, static_cast<uint32_t>(entries.size()));
    AppendU32(header, 0);
    AppendText32(header, options.comment);
    AppendText32(header, options.notice);
    writer.write(header);
    int done = 0;
    for (const PlannedEntry& entry : entries) {
        QByteArray head;
        // Entry head: an operation byte, a zero byte, then the path. Only content operations
        // follow it with the state record and segments.
        AppendU8(head, static_cast<uint8_t>(entry.operation));
        AppendU8(head, 0);
        AppendText16(head, entry.path);
        if (!writer.write(head)) {
            result.error = QStringLiteral("cannot write %1").arg(outFile);
            return result;
        }
        const bool content = entry.operation == Operation::AddFile ||
                             entry.operation == Operation::ReplaceFile ||
                             entry.operation == Operation::DeltaFile;
        if (content && !writer.writeContent(entry, oldFolder + '/' + entry.path, newFolder + '/' + entry.path,
                                            result.error))
            return result;
        // Reports entries done over the total after each entry, including entries without content.
        if (options.progress)
            options.progress(++done, static_cast<int>(entries.size()), entry.path);
    }
    // Until commit succeeds, outFile keeps its previous content, and returning earlier discards
    // the partial output.
    if (!out.commit()) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    result.ok = true;
    return result;
}
