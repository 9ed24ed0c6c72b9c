#include "launcher/patch/DeltaPlan.h"
#include "TreeHelpers.h"
#include "launcher/patch/MappedFile.h"
#include "launcher/patch/MatchIndex.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr qsizetype KiB = 1024;

// An old file and its index, as the builder makes them.
struct IndexedFile {
    explicit IndexedFile(const QByteArray& bytes)
    {
        path = dir.filePath("old.bin");
        if (WriteBytes(path, bytes) && file.open(path))
            index.build(file);
    }
    QTemporaryDir dir;
    QString path;
    MappedFile file;
    MatchIndex index;
};

// Where the index places the blocks at the anchors of data: (offset in data, offset in the old file).
std::vector<std::pair<uint64_t, uint64_t>> blocksFound(const MatchIndex& index, const QByteArray& data)
{
    std::vector<std::pair<uint64_t, uint64_t>> found;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    AnchorScan scan(bytes, 0);
    while (const std::optional<uint64_t> end = scan.next(static_cast<uint64_t>(data.size()))) {
        if (const std::optional<uint64_t> old = index.find(bytes + *end))
            found.emplace_back(*end - MatchIndex::kBlockLength, *old);
    }
    return found;
}

} // namespace

// A block is found where it lies in the old file whatever the shift it moved by, because anchors are placed
// by content; repeated content (padding, a short period) and data the old file lacks are found nowhere.
TEST(MatchIndexTest, FindsMovedBlocksAtAnyShiftAndNothingElse)
{
    QByteArray old = RandomBytes(1024 * KiB, 9);
    old.replace(100 * KiB, 64 * KiB, QByteArray(64 * KiB, '\0'));
    const QByteArray periodic = RandomBytes(24, 11).repeated(48 * KiB / 24);
    old.replace(900 * KiB, periodic.size(), periodic);
    const IndexedFile indexed(old);

    for (const qsizetype start : {600 * KiB, 600 * KiB + 5, 600 * KiB + 1023, KiB / 100, 960 * KiB}) {
        const QByteArray moved = RandomBytes(3000, 12) + old.mid(start, 64 * KiB);
        const auto found = blocksFound(indexed.index, moved);
        EXPECT_GE(found.size(), 40u) << start << ": about one block per KiB";
        for (const auto& [at, oldOffset] : found)
            EXPECT_EQ(oldOffset, static_cast<uint64_t>(start) + at - 3000) << start;
    }
    const struct {
        const char* name;
        QByteArray data;
    } nowhere[] = {
        {"padding", QByteArray(64 * KiB, '\0')},
        {"a short period", periodic + periodic},
        {"data the old file lacks", RandomBytes(256 * KiB, 13)},
    };
    for (const auto& c : nowhere)
        EXPECT_TRUE(blocksFound(indexed.index, c.data).empty()) << c.name;
}

// The window of the old file a stretch is coded against holds the most of its blocks.
TEST(MatchIndexTest, WindowHoldsTheMostBlocks)
{
    const auto blocks = [](uint64_t from, int count) {
        std::vector<uint64_t> offsets;
        for (int i = 0; i < count; ++i)
            offsets.push_back(from + static_cast<uint64_t>(i) * 2 * KiB);
        return offsets;
    };
    const auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end());
        return a;
    };
    constexpr uint64_t kFile = 1024 * KiB;
    const struct {
        const char* name;
        std::vector<uint64_t> found;
        uint64_t windowLength;
        uint64_t preferred;
        std::optional<std::pair<uint64_t, uint64_t>> mustHold;
        size_t blocks;
    } cases[] = {
        {"pieces of one region beat a larger piece from elsewhere",
         join(join(blocks(200 * KiB, 8), blocks(260 * KiB, 8)), blocks(700 * KiB, 12)), 96 * KiB, 700 * KiB,
         std::pair<uint64_t, uint64_t>{200 * KiB, 275 * KiB}, 16},
        {"two places of equal weight: the one nearer the preferred place",
         join(blocks(300 * KiB, 8), blocks(700 * KiB, 8)), 32 * KiB, 650 * KiB,
         std::pair<uint64_t, uint64_t>{700 * KiB, 715 * KiB}, 8},
        {"the same, preferring the other one", join(blocks(300 * KiB, 8), blocks(700 * KiB, 8)), 32 * KiB,
         250 * KiB, std::pair<uint64_t, uint64_t>{300 * KiB, 315 * KiB}, 8},
        {"blocks at the end of the file: the window ends there", blocks(kFile - 16 * KiB, 8), 128 * KiB, 0,
         std::pair<uint64_t, uint64_t>{kFile - 16 * KiB, kFile}, 8},
        {"nothing found", {}, 128 * KiB, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::optional<MatchIndex::Window> window =
            MatchIndex::bestWindow(c.found, kFile, c.windowLength, c.preferred);
        ASSERT_EQ(window.has_value(), c.mustHold.has_value()) << c.name;
        if (!window)
            continue;
        EXPECT_LE(window->offset, c.mustHold->first) << c.name;
        EXPECT_GE(window->offset + c.windowLength, c.mustHold->second) << c.name;
        EXPECT_LE(window->offset + c.windowLength, kFile) << c.name;
        EXPECT_EQ(window->blocks, c.blocks) << c.name;
    }
}

// The pieces of a delta cover the new file in order; every copy is the old file's bytes where it says, and
// long enough; everything else goes to the coder in stretches no longer than a segment, and no more of it
// than the edits made.
TEST(DeltaPlanTest, CopiesTakeTheUnchangedRunsAndTheEditsAreCodedAlone)
{
    const QByteArray old = RandomBytes(6 << 20, 14);
    QByteArray now = old;
    now.replace(5000 * KiB, 512, RandomBytes(512, 15));            // overwritten
    now.insert(4000 * KiB, RandomBytes(3000, 16));                 // inserted
    now.remove(3000 * KiB, 5000);                                  // removed
    now.replace(1500 * KiB, 100, RandomBytes(100, 17));            // overwritten
    now = old.right(512 * KiB) + now.left(now.size() - 512 * KiB); // the end moved to the start
    const qsizetype edited = 512 + 3000 + 100;

    const IndexedFile indexed(old);
    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(dir.filePath("new.bin"), now));
    MappedFile mapped;
    ASSERT_TRUE(mapped.open(dir.filePath("new.bin")));
    constexpr uint64_t kSegment = 1 << 20;
    constexpr uint64_t kCopy = 64 * KiB;
    DeltaPlan plan(indexed.file, mapped, indexed.index, kSegment, kCopy);
    uint64_t at = 0;
    uint64_t coded = 0;
    int copies = 0;
    while (const std::optional<DeltaPiece> piece = plan.next()) {
        ASSERT_EQ(piece->newStart, at);
        ASSERT_GT(piece->length, 0u);
        at += piece->length;
        if (piece->copyFrom) {
            ++copies;
            EXPECT_GE(piece->length, kCopy);
            EXPECT_EQ(
                old.mid(static_cast<qsizetype>(*piece->copyFrom), static_cast<qsizetype>(piece->length)),
                now.mid(static_cast<qsizetype>(piece->newStart), static_cast<qsizetype>(piece->length)));
        } else {
            EXPECT_LE(piece->length, kSegment);
            coded += piece->length;
        }
    }
    EXPECT_EQ(at, static_cast<uint64_t>(now.size()));
    EXPECT_GE(copies, 5);
    EXPECT_LE(coded, static_cast<uint64_t>(edited));
}

// Data found nowhere in the old file is coded in segments, each with what little was found in it.
TEST(DeltaPlanTest, NewDataIsCodedInSegments)
{
    const QByteArray old = RandomBytes(2 << 20, 18);
    const QByteArray now =
        RandomBytes(2 << 20, 19) + old.mid(300 * KiB, 8 * KiB) + RandomBytes(500 * KiB, 20);
    const IndexedFile indexed(old);
    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(dir.filePath("new.bin"), now));
    MappedFile mapped;
    ASSERT_TRUE(mapped.open(dir.filePath("new.bin")));
    DeltaPlan plan(indexed.file, mapped, indexed.index, 1 << 20, 64 * KiB);
    std::vector<DeltaPiece> pieces;
    while (std::optional<DeltaPiece> piece = plan.next())
        pieces.push_back(std::move(*piece));
    ASSERT_EQ(pieces.size(), 3u);
    for (const DeltaPiece& piece : pieces)
        EXPECT_FALSE(piece.copyFrom.has_value());
    EXPECT_TRUE(pieces[0].found.empty());
    EXPECT_TRUE(pieces[1].found.empty());
    ASSERT_FALSE(pieces[2].found.empty()) << "the 8 KiB taken from the old file";
    EXPECT_GE(pieces[2].found.front(), 300u * KiB);
    EXPECT_LT(pieces[2].found.back(), 308u * KiB);
}
