#include "launcher/patch/PatchCodec.h"

#include "launcher/base/Digest.h"
#include "launcher/base/FolderTree.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/patch/BranchFilter.h"
#include "launcher/patch/DeltaPlan.h"
#include "launcher/patch/MappedFile.h"
#include "launcher/patch/MatchIndex.h"
#include "launcher/patch/PatchFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zstd.h>

using namespace patchfmt;

namespace {

struct PlannedEntry {
    Operation operation;
    QString path;
    // Its rewritten segments are coded with the x86 branch filter.
    bool x86Program = false;
};

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// One segment of a file to code: which bytes of the new file, and for a delta where they may come from.
struct SegmentJob {
    QString oldPath;
    QString newPath;
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t oldSize = 0;
    bool delta = false; // false: coded without a reference
    // The offsets of the old file's blocks found in the segment, ascending, each once.
    std::vector<uint64_t> found;
    // Where the segment would start in the old file had it moved as the data before it.
    uint64_t aligned = 0;
    bool x86Program = false;
};

// A range of the old file.
struct ReferenceWindow {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The window a segment is coded against, and whether the segment was rewritten rather than moved.
struct Reference {
    ReferenceWindow window;
    bool rewritten = false;
};

// A window is placed where the segment's blocks are found when they make up at least 1/kEvidenceShare of it.
constexpr uint64_t kEvidenceShare = 256;
constexpr int kRewrittenHashLog = 22;
constexpr int kRewrittenSearchLog = 2;
constexpr int kRewrittenTargetLength = 64;

// A coded segment and the window of the old file it was coded against.
struct CodedSegment {
    ReferenceWindow window;
    uint64_t newLength = 0;
    Coding coding = Coding::Zstd;
    QByteArray bytes;
};

// Codes segments on every core while the caller writes them out in order. At most a few segments are in
// memory at once.
class SegmentCoder {
public:
    SegmentCoder(const PatchBuildOptions& options, int threads) : m_options(options)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~SegmentCoder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // True when enough segments are coded or being coded: take() the oldest before adding more.
    bool full() const { return m_next - m_taken >= m_threads.size() + 2; }

    // Queues a segment and returns its number.
    size_t add(SegmentJob job)
    {
        std::lock_guard lock(m_mutex);
        const size_t number = m_next++;
        m_jobs.push_back({number, std::move(job)});
        m_wake.notify_one();
        return number;
    }

    // Segment `number` coded, in the order they were added; nothing when coding failed.
    std::optional<CodedSegment> take(size_t number)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_results.count(number) > 0; });
        std::optional<CodedSegment> result = std::move(m_results[number]);
        m_results.erase(number);
        ++m_taken;
        m_done.notify_all();
        return result;
    }

private:
    void work()
    {
        std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
        for (;;) {
            std::pair<size_t, SegmentJob> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            std::optional<CodedSegment> result = code(cctx.get(), job.second);
            {
                std::lock_guard lock(m_mutex);
                m_results[job.first] = std::move(result);
            }
            m_done.notify_all();
        }
    }

    // The window of the old file this segment came from: where most of its blocks are found, with a
    // margin for what smaller insertions and deletions shift within the segment; and whether the segment
    // is mostly rewritten rather than moved (few of its blocks are found whole).
    Reference referenceOf(const SegmentJob& job) const
    {
        if (!job.delta || job.oldSize == 0)
            return {};
        // A small change between copies needs no window of megabytes: loading one costs the coder more
        // than coding the change.
        const uint64_t margin = std::min(m_options.referenceMargin, job.length);
        const Placement wide = placementOf(job, margin);
        const bool rewritten = wide.foundBytes < job.length / 2;
        // An old file that fits in one window is taken whole.
        if (job.oldSize <= job.length + 2 * margin)
            return {{0, job.oldSize}, rewritten};
        // The deep search spends as much time loading its window as coding the segment: for rewritten code
        // a window of the segment's own length codes libLLVM in a quarter less time for 1.5 % more bytes.
        if (rewritten && m_options.level == PatchBuildOptions::kAutomaticLevel)
            return {placementOf(job, 0).window, true};
        return {wide.window, rewritten};
    }

    struct Placement {
        ReferenceWindow window;
        uint64_t foundBytes = 0;
    };

    // The segment's length plus `margin` on both sides of the old file, where the segment's blocks are
    // found or else where the data before it says it lies.
    static Placement placementOf(const SegmentJob& job, uint64_t margin)
    {
        const uint64_t windowLength = job.length + 2 * margin;
        const uint64_t preferred = job.aligned - std::min(job.aligned, margin);
        const std::optional<MatchIndex::Window> found =
            MatchIndex::bestWindow(job.found, job.oldSize, windowLength, preferred);
        const uint64_t foundBytes = found ? found->blocks * MatchIndex::kBlockLength : 0;
        // A block or two found in rewritten code can be a constant table that sits anywhere: the place it
        // suggests is worse than the one the data before the segment gives.
        const bool placed = foundBytes * kEvidenceShare >= job.length;
        const uint64_t offset = std::min(placed ? found->offset : preferred, job.oldSize);
        return {{offset, std::min(windowLength, job.oldSize - offset)}, foundBytes};
    }

    // Level 9's lazy search codes data that moved whole about as small as any search does, and fast. Program
    // code rebuilt by a new compiler keeps few long runs: there the optimal parser with short matches
    // finds the many small pieces that survive (a fifth smaller on a large library), at a search depth
    // and a sufficient length that keep its cost near xdelta3's. Its binary tree reaches over the whole
    // window, where the matching old code lies a window's length back.
    void setSearch(ZSTD_CCtx* c, bool rewritten, int windowLog) const
    {
        if (m_options.level != PatchBuildOptions::kAutomaticLevel) {
            ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, m_options.level);
            return;
        }
        if (!rewritten) {
            ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 9);
            return;
        }
        ZSTD_CCtx_setParameter(c, ZSTD_c_strategy, ZSTD_btultra2);
        ZSTD_CCtx_setParameter(c, ZSTD_c_chainLog, std::min(windowLog + 1, 27));
        ZSTD_CCtx_setParameter(c, ZSTD_c_hashLog, kRewrittenHashLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_searchLog, kRewrittenSearchLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_minMatch, 3);
        ZSTD_CCtx_setParameter(c, ZSTD_c_targetLength, kRewrittenTargetLength);
        // The binary tree finds the deep search's matches whatever the path: a worker would only add a
        // thread and its allocations (5 % of the time, the same bytes).
        ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, 0);
    }

    std::optional<CodedSegment> code(ZSTD_CCtx* c, const SegmentJob& job) const
    {
        QFile source(job.newPath);
        if (!source.open(QIODevice::ReadOnly) || !source.seek(static_cast<qint64>(job.start)))
            return std::nullopt;
        QByteArray content = source.read(static_cast<qint64>(job.length));
        if (static_cast<uint64_t>(content.size()) != job.length)
            return std::nullopt;
        const Reference reference = referenceOf(job);
        const ReferenceWindow window = reference.window;
        QByteArray prefix;
        if (window.length > 0) {
            QFile old(job.oldPath);
            if (!old.open(QIODevice::ReadOnly) || !old.seek(static_cast<qint64>(window.offset)))
                return std::nullopt;
            prefix = old.read(static_cast<qint64>(window.length));
        }
        if (static_cast<uint64_t>(prefix.size()) != window.length)
            return std::nullopt;
        const bool deepSearch = reference.rewritten && m_options.level == PatchBuildOptions::kAutomaticLevel;
        const Coding coding = deepSearch && job.x86Program ? Coding::ZstdX86Branches : Coding::Zstd;
        if (coding == Coding::ZstdX86Branches) {
            EncodeX86Branches(prefix.data(), static_cast<size_t>(prefix.size()), window.offset);
            EncodeX86Branches(content.data(), static_cast<size_t>(content.size()), job.start);
        }
        ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
        const double span = static_cast<double>(prefix.size() + content.size()) + 1;
        const int windowLog = std::clamp(static_cast<int>(std::ceil(std::log2(span))), 10, 30);
        ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
        // One zstd worker per coder: besides running beside the caller, libzstd's worker path finds far
        // more long matches in a large prefix than its single-threaded path (measured: a 32 MiB segment
        // against a 96 MiB window codes to 0.3 MB instead of 3.5 MB, as `zstd --patch-from` does).
        ZSTD_CCtx_setParameter(c, ZSTD_c_nbWorkers, 1);
        setSearch(c, reference.rewritten, windowLog);
        ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
        if (!prefix.isEmpty())
            ZSTD_CCtx_refPrefix(c, prefix.constData(), static_cast<size_t>(prefix.size()));
        QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(content.size()))),
                       Qt::Uninitialized);
        const size_t n = ZSTD_compress2(c, out.data(), static_cast<size_t>(out.size()), content.constData(),
                                        static_cast<size_t>(content.size()));
        if (ZSTD_isError(n))
            return std::nullopt;
        out.resize(static_cast<qsizetype>(n));
        return CodedSegment{window, job.length, coding, out};
    }

    const PatchBuildOptions& m_options;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::pair<size_t, SegmentJob>> m_jobs;
    std::map<size_t, std::optional<CodedSegment>> m_results;
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_closing = false;
};

// SHA-256 of the files of both versions, each read once.
class HashCache {
public:
    std::optional<QByteArray> of(const QString& path)
    {
        const auto it = m_hashes.constFind(path);
        if (it != m_hashes.constEnd())
            return *it;
        std::optional<QByteArray> hash = Digest::ofFile(Digest::Algorithm::Sha256, path);
        if (hash)
            m_hashes.insert(path, *hash);
        return hash;
    }

private:
    QHash<QString, QByteArray> m_hashes;
};

// Writes the patch in order while the segments of the files ahead are being coded. A file's segment count
// and the patch's format version are known only once its segments are: they are written in their place
// at the end.
class Writer {
public:
    Writer(QFile& out, const PatchBuildOptions& options, uint16_t layoutVersion, HashCache& hashes)
        : m_out(out), m_options(options), m_layoutVersion(layoutVersion), m_formatVersion(kFormatVersion),
          m_hashes(hashes),
          m_coder(options, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())))
    {
    }

    void write(const QByteArray& bytes) { m_pending.push_back({bytes, 0, {}}); }

    // The state and segments of one file whose content comes from newPath.
    bool writeContent(const PlannedEntry& entry, const QString& oldPath, const QString& newPath,
                      QString& error)
    {
        const QFileInfo source(newPath);
        const QFileInfo old(oldPath);
        QByteArray head;
        if (entry.operation != Operation::AddFile) {
            const auto oldHash = m_hashes.of(oldPath);
            if (!oldHash) {
                error = QStringLiteral("cannot read %1").arg(oldPath);
                return false;
            }
            AppendU64(head, static_cast<uint64_t>(old.size()));
            head.append(*oldHash);
        }
        const auto newSize = static_cast<uint64_t>(source.size());
        AppendU64(head, newSize);
        const auto newHash = m_hashes.of(newPath);
        if (!newHash) {
            error = QStringLiteral("cannot read %1").arg(newPath);
            return false;
        }
        head.append(*newHash);
        AppendU32(head, 0);
        m_counts.push_back({});
        m_pending.push_back({head, 0, {}, m_counts.size()});
        SegmentJob file;
        file.oldPath = oldPath;
        file.newPath = newPath;
        file.oldSize = static_cast<uint64_t>(old.size());
        if (entry.operation == Operation::DeltaFile && file.oldSize > 0 && newSize > 0)
            return writeDelta(file, entry.x86Program, error);
        for (uint64_t start = 0; start < newSize; start += m_options.segmentLength) {
            SegmentJob job = file;
            job.start = start;
            job.length = std::min(m_options.segmentLength, newSize - start);
            if (!addSegment(std::move(job), error))
                return false;
        }
        return true;
    }

    // Writes everything still pending, then the counts and the format version. A patch whose segments all
    // turned out plain zstd is written as format 1, which has no coding bytes: they are taken out.
    bool finish(QString& error)
    {
        while (!m_pending.empty()) {
            if (!writeOldest(error))
                return false;
        }
        for (const FileCount& count : m_counts) {
            QByteArray bytes;
            AppendU32(bytes, count.segments);
            if (!writeAt(count.position, bytes, error))
                return false;
        }
        QByteArray version;
        AppendU16(version, m_formatVersion);
        if (!writeAt(kFormatVersionOffset, version, error))
            return false;
        if (m_formatVersion < kCodingFormatVersion && !m_codingBytes.empty())
            return dropBytes(m_codingBytes, error);
        return true;
    }

private:
    static constexpr qint64 kFormatVersionOffset = 2;

    struct Pending {
        QByteArray bytes;
        size_t segment = 0; // coder number + 1 of a segment whose coded bytes follow, or 0
        QString source;
        size_t count = 0;      // m_counts index + 1 of the file whose segment count ends the bytes, or 0
        qsizetype coding = -1; // where in the bytes a segment's coding byte is, or -1
    };
    struct FileCount {
        qint64 position = 0;
        uint32_t segments = 0;
    };

    // Copies of the runs found unchanged, and the stretches between them coded on the coder's threads.
    bool writeDelta(const SegmentJob& file, bool x86Program, QString& error)
    {
        MappedFile old;
        MappedFile now;
        for (const auto& [map, path] : {std::pair{&old, file.oldPath}, std::pair{&now, file.newPath}}) {
            if (!map->open(path)) {
                error = QStringLiteral("cannot read %1").arg(path);
                return false;
            }
        }
        MatchIndex index;
        index.build(old);
        DeltaPlan plan(old, now, index, m_options.segmentLength, m_options.copyLength);
        while (std::optional<DeltaPiece> piece = plan.next()) {
            if (piece->copyFrom) {
                QByteArray record;
                const qsizetype coding = appendSegment(
                    record, {{*piece->copyFrom, piece->length}, piece->length, Coding::Copy, {}});
                m_pending.push_back({record, 0, {}, 0, coding});
                ++m_counts.back().segments;
                continue;
            }
            SegmentJob job = file;
            job.start = piece->newStart;
            job.length = piece->length;
            job.delta = true;
            job.found = std::move(piece->found);
            job.aligned = piece->aligned;
            job.x86Program = x86Program;
            if (!addSegment(std::move(job), error))
                return false;
        }
        return true;
    }

    bool addSegment(SegmentJob job, QString& error)
    {
        while (m_coder.full()) {
            if (!writeOldest(error))
                return false;
        }
        const QString source = job.newPath;
        const size_t number = m_coder.add(std::move(job));
        m_pending.push_back({{}, number + 1, source});
        ++m_counts.back().segments;
        return true;
    }

    // Returns where in `out` the segment's coding byte is, or -1 when the layout has none.
    qsizetype appendSegment(QByteArray& out, const CodedSegment& segment)
    {
        AppendU64(out, segment.window.offset);
        AppendU64(out, segment.window.length);
        AppendU64(out, segment.newLength);
        qsizetype coding = -1;
        if (m_layoutVersion >= kCodingFormatVersion) {
            coding = out.size();
            AppendU8(out, static_cast<uint8_t>(segment.coding));
        }
        AppendU64(out, static_cast<uint64_t>(segment.bytes.size()));
        out.append(segment.bytes);
        m_formatVersion = std::max(m_formatVersion, FormatVersionFor(segment.coding));
        return coding;
    }

    bool writeOldest(QString& error)
    {
        Pending item = std::move(m_pending.front());
        m_pending.pop_front();
        if (item.segment != 0) {
            const std::optional<CodedSegment> coded = m_coder.take(item.segment - 1);
            if (!coded) {
                error = QStringLiteral("cannot compress %1").arg(item.source);
                return false;
            }
            item.coding = appendSegment(item.bytes, *coded);
        }
        if (item.count != 0)
            m_counts[item.count - 1].position = m_out.pos() + item.bytes.size() - 4;
        // Once a segment needs a later format, the coding bytes stay and need not be remembered.
        if (item.coding >= 0 && m_formatVersion < kCodingFormatVersion)
            m_codingBytes.push_back(m_out.pos() + item.coding);
        if (m_out.write(item.bytes) != item.bytes.size()) {
            error = QStringLiteral("cannot write %1").arg(m_out.fileName());
            return false;
        }
        return true;
    }

    bool writeAt(qint64 position, const QByteArray& bytes, QString& error)
    {
        if (!m_out.seek(position) || m_out.write(bytes) != bytes.size()) {
            error = QStringLiteral("cannot write %1").arg(m_out.fileName());
            return false;
        }
        return true;
    }

    // Takes the bytes at `positions` (ascending) out of the file, moving what follows each one down. Only
    // a patch with deltas and neither copies nor filtered segments comes here; its data is read and written
    // once more from its first segment on.
    bool dropBytes(const std::vector<qint64>& positions, QString& error)
    {
        constexpr qint64 kPiece = 4 << 20;
        const qint64 end = m_out.size();
        qint64 to = positions.front();
        for (size_t i = 0; i < positions.size(); ++i) {
            const qint64 until = i + 1 < positions.size() ? positions[i + 1] : end;
            for (qint64 from = positions[i] + 1; from < until;) {
                const qint64 length = std::min(kPiece, until - from);
                QByteArray piece;
                if (m_out.seek(from))
                    piece = m_out.read(length);
                if (piece.size() != length) {
                    error = QStringLiteral("cannot read %1").arg(m_out.fileName());
                    return false;
                }
                if (!writeAt(to, piece, error))
                    return false;
                from += length;
                to += length;
            }
        }
        if (!m_out.resize(to)) {
            error = QStringLiteral("cannot write %1").arg(m_out.fileName());
            return false;
        }
        return true;
    }

    QFile& m_out;
    const PatchBuildOptions& m_options;
    // Whether segments carry their coding is fixed before the first is written; the version written at
    // the end is the lowest that holds every segment's coding.
    const uint16_t m_layoutVersion;
    uint16_t m_formatVersion;
    HashCache& m_hashes;
    SegmentCoder m_coder;
    std::deque<Pending> m_pending;
    std::vector<FileCount> m_counts;
    std::vector<qint64> m_codingBytes; // where each segment's coding byte was written
};

// The patch is written under a name of its own beside its final one and takes that name only once whole, as
// with QSaveFile; unlike QSaveFile's, the file can be read back while it is written (the writer may take
// bytes out of it at the end). A build that fails leaves nothing behind.
class StagedFile {
public:
    explicit StagedFile(const QString& path) : m_path(path) {}
    ~StagedFile()
    {
        if (!m_committed && m_file.isOpen()) {
            m_file.close();
            m_file.remove();
        }
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool open()
    {
        for (int attempt = 0; attempt < 16 && !m_file.isOpen(); ++attempt) {
            m_file.setFileName(QStringLiteral("%1.%2.part")
                                   .arg(m_path)
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0')));
            m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly);
        }
        // A patch built again keeps the permissions the publisher gave the one it replaces.
        if (m_file.isOpen() && QFileInfo::exists(m_path))
            m_file.setPermissions(QFile::permissions(m_path));
        return m_file.isOpen();
    }
    QFile& file() { return m_file; }

    // The bytes reach the disk, then the file takes its name in one step.
    bool commit()
    {
        if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
            return false;
        m_file.close();
        if (std::rename(QFile::encodeName(m_file.fileName()).constData(),
                        QFile::encodeName(m_path).constData()) != 0) {
            m_file.remove();
            return false;
        }
        m_committed = true;
        return true;
    }

private:
    const QString m_path;
    QFile m_file;
    bool m_committed = false;
};

bool sameContent(const QString& a, const QString& b, HashCache& hashes)
{
    if (QFileInfo(a).size() != QFileInfo(b).size())
        return false;
    return hashes.of(a) == hashes.of(b);
}

std::vector<PlannedEntry> plan(const QString& oldFolder, const QString& newFolder, HashCache& hashes,
                               PatchBuildResult& result)
{
    const FolderTree oldTree = ScanFolderTree(oldFolder);
    const FolderTree newTree = ScanFolderTree(newFolder);
    const QSet<QString> oldFiles(oldTree.files.begin(), oldTree.files.end());
    const QSet<QString> newFiles(newTree.files.begin(), newTree.files.end());
    const QSet<QString> oldFolders(oldTree.folders.begin(), oldTree.folders.end());
    const QSet<QString> newFolders(newTree.folders.begin(), newTree.folders.end());

    std::vector<PlannedEntry> entries;
    for (const QString& folder : newTree.folders) { // sorted: parents first
        if (!oldFolders.contains(folder))
            entries.push_back({Operation::CreateFolder, folder});
    }
    for (const QString& file : newTree.files) {
        if (!oldFiles.contains(file)) {
            entries.push_back({Operation::AddFile, file});
            ++result.added;
        } else if (!sameContent(oldFolder + '/' + file, newFolder + '/' + file, hashes)) {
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

// Marks the changed programs whose rewritten code the deep search codes with the x86 branch filter, and
// returns the layout of the segments: with their coding when a delta may need one (a copy, or the filter),
// without in a patch of no deltas.
uint16_t markX86Programs(std::vector<PlannedEntry>& entries, const QString& newFolder,
                         const PatchBuildOptions& options)
{
    bool anyDelta = false;
    for (PlannedEntry& entry : entries) {
        if (entry.operation != Operation::DeltaFile)
            continue;
        anyDelta = true;
        if (options.level != PatchBuildOptions::kAutomaticLevel)
            continue;
        QFile file(newFolder + '/' + entry.path);
        entry.x86Program = file.open(QIODevice::ReadOnly) && IsX86Program(file.read(4096));
    }
    return anyDelta ? kCodingFormatVersion : kFormatVersion;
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
    HashCache hashes;
    std::vector<PlannedEntry> entries = plan(oldFolder, newFolder, hashes, result);
    QDir().mkpath(QFileInfo(outFile).absolutePath());
    StagedFile out(outFile);
    if (!out.open()) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    const uint16_t layoutVersion = markX86Programs(entries, newFolder, options);
    Writer writer(out.file(), options, layoutVersion, hashes);
    QByteArray header;
    AppendU16(header, kMagic);
    AppendU16(header, layoutVersion); // the writer puts the version its segments need here at the end
    AppendU32(header, 0);
    AppendU32(header, static_cast<uint32_t>(entries.size()));
    AppendU32(header, 0);
    AppendText32(header, options.comment);
    AppendText32(header, options.notice);
    writer.write(header);
    int done = 0;
    for (const PlannedEntry& entry : entries) {
        QByteArray head;
        AppendU8(head, static_cast<uint8_t>(entry.operation));
        AppendU8(head, 0);
        AppendText16(head, entry.path);
        writer.write(head);
        const bool content = entry.operation == Operation::AddFile ||
                             entry.operation == Operation::ReplaceFile ||
                             entry.operation == Operation::DeltaFile;
        if (content && !writer.writeContent(entry, oldFolder + '/' + entry.path, newFolder + '/' + entry.path,
                                            result.error))
            return result;
        if (options.progress)
            options.progress(++done, static_cast<int>(entries.size()), entry.path);
    }
    if (!writer.finish(result.error))
        return result;
    if (!out.commit()) {
        result.error = QStringLiteral("cannot write %1").arg(outFile);
        return result;
    }
    result.ok = true;
    return result;
}
