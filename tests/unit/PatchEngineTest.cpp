#include "RecordingStream.h"
#include "TreeHelpers.h"
#include "launcher/base/Digest.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/patch/PatchCodec.h"
#include "launcher/patch/PatchFormat.h"
#include "launcher/work/PatchApply.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace patchengine;

namespace {

// Applies a patch with the engine directly; the callback can stop after a number of finished files.
struct EngineRun {
    uint32_t options = 256;
    int stopAfterFiles = -1;
    int filesFinished = 0;
    int passwordRequests = 0;
    int invalidNotices = 0;
    QStringList comments;

    static int callback(int id, void* parameter, void* extra)
    {
        auto* self = static_cast<EngineRun*>(extra);
        switch (id) {
        case NOTIFY_FILE_END:
            ++self->filesFinished;
            return self->filesFinished == self->stopAfterFiles ? 1 : 0;
        case NOTIFY_PASSWORD:
            ++self->passwordRequests;
            return 0;
        case NOTIFY_INVALID_PATCH:
            ++self->invalidNotices;
            return 1;
        case NOTIFY_COMMENT:
            self->comments.append(QString::fromUtf16(static_cast<const char16_t*>(parameter)));
            return 0;
        default:
            return 0;
        }
    }

    int apply(const QString& patch, const QString& target)
    {
        FileSet* set = nullptr;
        const int opened = OpenFileSet({patch}, 1, &set);
        if (opened != PATCH_OK)
            return opened;
        EngineContext* context = CreateContext();
        SetMemoryBudget(context, 25, 0, 0);
        const int result = Apply(context, set, target, 0, 0, 0, options, options, &EngineRun::callback, this);
        DestroyContext(context);
        FreeFileSet(set);
        return result;
    }
};

class PatchEngineTest : public ::testing::Test {
protected:
    QString oldDir() const { return dir.filePath("old"); }
    QString newDir() const { return dir.filePath("new"); }
    QString target() const { return dir.filePath("target"); }
    QString patch() const { return dir.filePath("2.JRP"); }

    // Builds at a fast fixed level unless the options ask for the builder's own choice.
    void build(const Tree& before, const Tree& after, PatchBuildOptions options = {},
               bool automaticLevel = false)
    {
        WriteTree(oldDir(), before);
        WriteTree(newDir(), after);
        QDir().mkpath(oldDir());
        QDir().mkpath(newDir());
        WriteTree(target(), before);
        QDir().mkpath(target());
        if (!automaticLevel)
            options.level = 3;
        const PatchBuildResult result = BuildPatch(oldDir(), newDir(), patch(), options);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
    }

    // The catalogue of the patch built; empty (a failure noted) when it cannot be read.
    patchfmt::Catalogue builtCatalogue() const
    {
        QFile file(patch());
        patchfmt::Catalogue catalogue;
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(patchfmt::ReadCatalogue(file, catalogue), patchfmt::READ_OK);
        return catalogue;
    }

    QTemporaryDir dir;
};

Tree versionOne()
{
    const QByteArray big = RandomBytes(600 * 1024, 1);
    return {{"bin/Game", RandomBytes(20000, 2)}, {"Jrc/JRD00001.JRC", big},
            {"data/unchanged.txt", "same"},      {"data/removed.txt", "bye"},
            {"data/empty-before.txt", ""},       {"old-folder/only.txt", "x"}};
}

Tree versionTwo()
{
    Tree t = versionOne();
    QByteArray big = t["Jrc/JRD00001.JRC"];
    big.insert(1000, RandomBytes(3000, 3));        // insertion
    big.remove(300000, 5000);                      // deletion
    big.replace(400000, 100, RandomBytes(100, 4)); // changed region
    t["Jrc/JRD00001.JRC"] = big;
    t["bin/Game"][10] = 'X';
    t.erase("data/removed.txt");
    t["data/empty-before.txt"] = "now has text";
    t["added/deep/new.bin"] = RandomBytes(70000, 5);
    t.erase("old-folder/only.txt");
    return t;
}

TEST_F(PatchEngineTest, RoundTripMakesTheTargetEqualToTheNewTree)
{
    PatchBuildOptions options;
    options.segmentLength = 64 * 1024; // several segments per large file
    options.referenceMargin = 16 * 1024;
    options.comment = QStringLiteral("version 2");
    build(versionOne(), versionTwo(), options);
    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));
    EXPECT_EQ(run.comments, QStringList{"version 2"});
    EXPECT_LT(QFileInfo(patch()).size(), 150 * 1024) << "delta coding keeps the patch small";
}

// A patch whose deltas are all plain zstd is written as format 1, without the coding byte of later
// formats, as stored patches and their readers have it; it reads and applies as such.
TEST_F(PatchEngineTest, DeltasCodedWithPlainZstdStayFormatOne)
{
    PatchBuildOptions options;
    options.segmentLength = 64 * 1024;
    options.referenceMargin = 16 * 1024;
    options.copyLength = 1 << 30; // no run is long enough for a copy
    build(versionOne(), versionTwo(), options);
    const patchfmt::Catalogue catalogue = builtCatalogue();
    EXPECT_EQ(catalogue.formatVersion, patchfmt::kFormatVersion);
    size_t deltaSegments = 0;
    for (const patchfmt::Entry& entry : catalogue.entries) {
        if (entry.operation == patchfmt::Operation::DeltaFile)
            deltaSegments += entry.segments.size();
    }
    EXPECT_GT(deltaSegments, 5u);
    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));
}

// Data that moved further than a reference window reaches from its proportional place: each segment must
// still be coded against the region of the old file it came from, or the patch carries the data again.
TEST_F(PatchEngineTest, DataMovedFarStillCodesAsADelta)
{
    const QByteArray old = RandomBytes(4 << 20, 6);
    // Compressible but found nowhere in the old file, so that only what moved can make the patch large.
    QByteArray inserted;
    while (inserted.size() < (3 << 19) + 333)
        inserted += "new level data, ";
    inserted.truncate((3 << 19) + 333);
    const qsizetype cut = (2 << 20) + 12345; // not on a block boundary
    const struct {
        const char* name;
        QByteArray after;
    } cases[] = {
        {"large insertion near the start", old.left(100000) + inserted + old.mid(100000)},
        {"two large parts swapped", old.mid(cut) + old.left(cut)},
    };
    for (const auto& c : cases) {
        QDir(dir.path()).removeRecursively();
        PatchBuildOptions options;
        options.segmentLength = 256 * 1024; // the file is many segments long, far more than one margin
        options.referenceMargin = 64 * 1024;
        build({{"Jrc/JRD00001.JRC", old}}, {{"Jrc/JRD00001.JRC", c.after}}, options);
        EngineRun run;
        EXPECT_EQ(run.apply(patch(), target()), PATCH_OK) << c.name;
        EXPECT_EQ(ReadTree(target()), ReadTree(newDir())) << c.name;
        EXPECT_LT(QFileInfo(patch()).size(), c.after.size() / 20) << c.name;
    }
}

// The builder's own choice takes the deep search for code that was rewritten (no block of it is found
// whole) and the fast one for data that moved whole; both must give patches that apply.
TEST_F(PatchEngineTest, AutomaticSearchRoundTripsRewrittenAndMovedData)
{
    const QByteArray program = RandomBytes(3 << 20, 7);
    QByteArray rebuilt = program;
    for (qsizetype at = 100; at < rebuilt.size(); at += 700) // every block of 1 KiB touched
        rebuilt[at] = static_cast<char>(rebuilt[at] ^ 0x5a);
    const QByteArray archive = RandomBytes(3 << 20, 8);
    const QByteArray moved = archive.mid(1 << 20) + archive.left(1 << 20);
    PatchBuildOptions options;
    options.segmentLength = 1 << 20;
    options.referenceMargin = 256 * 1024;
    build({{"bin/Game", program}, {"Jrc/JRD00001.JRC", archive}},
          {{"bin/Game", rebuilt}, {"Jrc/JRD00001.JRC", moved}}, options, true);
    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));
    EXPECT_LT(QFileInfo(patch()).size(), (rebuilt.size() + moved.size()) / 20);
}

namespace {

// A program's code: a table of 256 functions, then calls to them among other instructions. The new
// build inserts a few bytes every few hundred, so that no block of the call sites is found whole and every
// call's displacement changes while its target stays where it was.
QByteArray programCode(uint16_t machine, bool rebuilt)
{
    QByteArray code("\x7F"
                    "ELF\x02\x01",
                    6);
    code += QByteArray(58, '\0');
    code[18] = static_cast<char>(machine & 0xFF);
    code[19] = static_cast<char>(machine >> 8);
    code += RandomBytes(256 * 256, 20);
    QRandomGenerator random(21), inserted(22);
    while (code.size() < (2 << 20)) {
        code += RandomBytes(random.bounded(3, 12), random.generate());
        const qsizetype target = 64 + 256 * random.bounded(256);
        const auto displacement = static_cast<uint32_t>(target - (code.size() + 5));
        code += '\xE8';
        for (int i = 0; i < 4; ++i)
            code += static_cast<char>(displacement >> (8 * i));
        if (random.bounded(40) == 0 && rebuilt)
            code += RandomBytes(inserted.bounded(1, 5), inserted.generate());
    }
    return code;
}

} // namespace

// Rewritten x86 code is coded with its calls made absolute: the patch says so (format 2, filtered
// segments), applies, and is a fraction of the same change to a program of another processor. A coding
// the engine does not know is refused before anything is written.
TEST_F(PatchEngineTest, RewrittenX86CodeIsCodedWithItsCallsMadeAbsolute)
{
    PatchBuildOptions options;
    options.segmentLength = 1 << 20;
    options.referenceMargin = 256 * 1024;
    const auto patchFor = [&](uint16_t machine) {
        build({{"bin/Game", programCode(machine, false)}}, {{"bin/Game", programCode(machine, true)}},
              options, true);
        return ReadBytes(patch());
    };
    const QByteArray other = patchFor(183);
    const QByteArray x86 = patchFor(62);
    EXPECT_LT(x86.size(), other.size() / 4);

    const patchfmt::Catalogue catalogue = builtCatalogue();
    EXPECT_EQ(catalogue.formatVersion, patchfmt::kCodingFormatVersion);
    ASSERT_EQ(catalogue.entries.size(), 1u);
    const std::vector<patchfmt::Segment>& segments = catalogue.entries[0].segments;
    ASSERT_EQ(segments.size(), 3u);
    for (const patchfmt::Segment& segment : segments)
        EXPECT_EQ(segment.coding, patchfmt::Coding::ZstdX86Branches);

    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));

    QDir(target()).removeRecursively();
    WriteTree(target(), {{"bin/Game", programCode(62, false)}});
    QByteArray unknownCoding = x86;
    unknownCoding[static_cast<qsizetype>(segments[1].dataOffset) - 9] = 3; // the byte before the data length
    ASSERT_TRUE(WriteBytes(patch(), unknownCoding));
    EngineRun refused;
    EXPECT_EQ(refused.apply(patch(), target()), PATCH_CORRUPT);
    EXPECT_EQ(ReadBytes(target() + "/bin/Game"), programCode(62, false));
}

// Small changes scattered over a large file cost what they change: the runs between them are copies of the
// old file (format 3) and only the changed bytes are coded. A copy that breaks the format's rules is
// refused before anything is written.
TEST_F(PatchEngineTest, ScatteredSmallChangesAreCodedAloneBetweenCopies)
{
    const QByteArray old = RandomBytes(12 << 20, 30);
    QByteArray changed = old;
    constexpr int kChanges = 24;
    constexpr qsizetype kChangeLength = 512;
    const qsizetype step = old.size() / kChanges;
    for (int i = 0; i < kChanges; ++i)
        changed.replace(i * step + 1000 * i, kChangeLength, RandomBytes(kChangeLength, 40 + i));
    PatchBuildOptions options;
    options.segmentLength = 1 << 20;
    options.copyLength = 64 << 10;
    build({{"Jrc/JRD00001.JRC", old}}, {{"Jrc/JRD00001.JRC", changed}}, options, true);
    const QByteArray built = ReadBytes(patch());

    const patchfmt::Catalogue catalogue = builtCatalogue();
    EXPECT_EQ(catalogue.formatVersion, patchfmt::kCopyFormatVersion);
    ASSERT_EQ(catalogue.entries.size(), 1u);
    uint64_t coded = 0;
    std::optional<patchfmt::Segment> copy;
    for (const patchfmt::Segment& segment : catalogue.entries[0].segments) {
        if (segment.coding == patchfmt::Coding::Copy)
            copy = copy.value_or(segment);
        else
            coded += segment.newLength;
    }
    ASSERT_TRUE(copy.has_value());
    // A random byte at either end of a change can equal the old one, which the copies then take.
    EXPECT_LE(coded, kChanges * kChangeLength);
    EXPECT_GE(coded, kChanges * (kChangeLength - 8));
    EXPECT_LT(built.size(), kChanges * (kChangeLength + 100) + 500);

    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));

    const auto at = static_cast<qsizetype>(copy->dataOffset);
    const auto setU64 = [](QByteArray& bytes, qsizetype offset, uint64_t value) {
        QByteArray field;
        AppendU64(field, value);
        bytes.replace(offset, 8, field);
    };
    const struct {
        const char* name;
        std::function<void(QByteArray&)> change;
    } cases[] = {
        {"a copy in a format-2 patch", [](QByteArray& bytes) { bytes[2] = 2; }},
        {"a copy that carries data", [&](QByteArray& bytes) { setU64(bytes, at - 8, 1); }},
        {"a copy from a window shorter than the segment",
         [&](QByteArray& bytes) { setU64(bytes, at - 25, copy->newLength - 1); }},
        {"a copy from beyond the old file",
         [&](QByteArray& bytes) { setU64(bytes, at - 33, static_cast<uint64_t>(old.size())); }},
    };
    for (const auto& c : cases) {
        QDir(target()).removeRecursively();
        WriteTree(target(), {{"Jrc/JRD00001.JRC", old}});
        QByteArray damaged = built;
        c.change(damaged);
        ASSERT_TRUE(WriteBytes(patch(), damaged));
        EngineRun refused;
        EXPECT_EQ(refused.apply(patch(), target()), PATCH_CORRUPT) << c.name;
        EXPECT_EQ(ReadBytes(target() + "/Jrc/JRD00001.JRC"), old) << c.name;
    }
}

TEST_F(PatchEngineTest, InterruptedApplyCompletesWhenRunAgain)
{
    PatchBuildOptions options;
    options.segmentLength = 64 * 1024;
    build(versionOne(), versionTwo(), options);
    for (int stopAfter = 1; stopAfter <= 3; ++stopAfter) {
        QDir(target()).removeRecursively();
        WriteTree(target(), versionOne());
        EngineRun first;
        first.stopAfterFiles = stopAfter;
        ASSERT_EQ(first.apply(patch(), target()), PATCH_STOPPED) << stopAfter;
        const Tree halfway = ReadTree(target());
        for (const auto& [path, bytes] : halfway)
            EXPECT_FALSE(path.endsWith(".vsp-part"))
                << "no half-written file is left: " << path.toStdString();
        EngineRun second;
        EXPECT_EQ(second.apply(patch(), target()), PATCH_OK) << stopAfter;
        EXPECT_EQ(ReadTree(target()), ReadTree(newDir())) << stopAfter;
    }
}

// An apply asked to undo itself that fails half way, or is stopped, leaves the folder as it was: changed,
// added and deleted files, created folders. Old files an apply that was cut off kept are put back too; an
// apply that finds a file already changed without its old file says it cannot undo.
TEST_F(PatchEngineTest, FailedApplyAskedToUndoPutsEveryChangeBack)
{
    PatchBuildOptions options;
    options.segmentLength = 64 * 1024;
    build(versionOne(), versionTwo(), options);
    const Tree before = ReadTree(oldDir());
    const QByteArray good = ReadBytes(patch());
    // The data of the last file written coded wrong: it fails once every other file has its new content.
    QByteArray damaged = good;
    const patchfmt::Catalogue catalogue = builtCatalogue();
    const auto last = std::find_if(catalogue.entries.crbegin(), catalogue.entries.crend(),
                                   [](const patchfmt::Entry& e) { return !e.segments.empty(); });
    ASSERT_NE(last, catalogue.entries.crend());
    const patchfmt::Segment& segment = last->segments.back();
    ASSERT_GT(segment.dataLength, 4u);
    damaged[static_cast<qsizetype>(segment.dataOffset + segment.dataLength / 2)] ^= 0x5A;
    // Leaves the target as a run cut off after `files` finished files leaves it, the old files of those it
    // replaced or deleted kept beside them when asked.
    const auto cutOff = [&](int files, bool keptOldFiles) {
        EngineRun first;
        first.stopAfterFiles = files;
        ASSERT_EQ(first.apply(patch(), target()), PATCH_STOPPED);
        for (const auto& [path, bytes] : versionOne()) {
            if (keptOldFiles &&
                (!QFile::exists(target() + "/" + path) || ReadBytes(target() + "/" + path) != bytes))
                WriteBytes(target() + "/" + path + ".vsp-old", bytes);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> earlier;
        int stopAfterFiles;
        bool damagedPatch;
        bool undone;
    };
    const Case cases[] = {
        {"stopped after the first file", [] {}, 1, false, true},
        {"stopped after a file was deleted", [] {}, 5, false, true},
        {"stopped after every file", [] {}, 6, false, true},
        {"the last file cannot be decoded", [] {}, -1, true, true},
        {"cut off before, its old files kept", [&] { cutOff(3, true); }, -1, true, true},
        {"cut off before, no old file kept", [&] { cutOff(3, false); }, -1, true, false},
    };
    for (const Case& c : cases) {
        QDir(target()).removeRecursively();
        WriteTree(target(), versionOne());
        ASSERT_TRUE(WriteBytes(patch(), good));
        c.earlier();
        ASSERT_TRUE(WriteBytes(patch(), c.damagedPatch ? damaged : good));
        EngineRun run;
        run.options |= kOptionUndoOnFailure;
        run.stopAfterFiles = c.stopAfterFiles;
        const int result = run.apply(patch(), target());
        EXPECT_NE(result, PATCH_OK) << c.name;
        if (!c.undone) {
            EXPECT_EQ(result, PATCH_NOT_UNDONE) << c.name;
            continue;
        }
        EXPECT_NE(result, PATCH_NOT_UNDONE) << c.name;
        EXPECT_EQ(ReadTree(target()), before) << c.name;
    }

    // Applied whole, nothing of the old files stays.
    QDir(target()).removeRecursively();
    WriteTree(target(), versionOne());
    ASSERT_TRUE(WriteBytes(patch(), good));
    EngineRun whole;
    whole.options |= kOptionUndoOnFailure;
    EXPECT_EQ(whole.apply(patch(), target()), PATCH_OK);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));
}

TEST_F(PatchEngineTest, FolderOfAnotherVersionIsRefusedBeforeAnythingIsWritten)
{
    build(versionOne(), versionTwo());
    // "bin/Game" comes after the archive, the added file and the new folders in the patch's order.
    struct Case {
        const char* name;
        std::function<void()> change;
        int expected;
    };
    const Case cases[] = {
        {"a changed file to change", [&] { WriteBytes(target() + "/bin/Game", "modified by the player"); },
         PATCH_OLD_MISMATCH},
        {"a file to change of the old size with other bytes",
         [&] {
             QByteArray game = versionOne().at("bin/Game");
             game[5] = static_cast<char>(game[5] ^ 1);
             WriteBytes(target() + "/bin/Game", game);
         },
         PATCH_OLD_MISMATCH},
        {"a missing file to change", [&] { QFile::remove(target() + "/bin/Game"); }, PATCH_FILE_OPEN},
    };
    for (const Case& c : cases) {
        QDir(target()).removeRecursively();
        WriteTree(target(), versionOne());
        c.change();
        const Tree before = ReadTree(target());
        EngineRun run;
        EXPECT_EQ(run.apply(patch(), target()), c.expected) << c.name;
        EXPECT_EQ(ReadTree(target()), before) << c.name << ": nothing is touched, no folder made";
        EXPECT_EQ(run.filesFinished, 0) << c.name;
    }
}

QByteArray rawPatch(uint16_t magic, uint16_t version, uint32_t flags, const QString& path)
{
    using namespace patchfmt;
    QByteArray out;
    AppendU16(out, magic);
    AppendU16(out, version);
    AppendU32(out, flags);
    AppendU32(out, 2);
    AppendU32(out, 0);
    AppendText32(out, {});
    AppendText32(out, {});
    const auto addFile = [&out](const QString& p, const QByteArray& content) {
        AppendU8(out, static_cast<uint8_t>(Operation::AddFile));
        AppendU8(out, 0);
        AppendText16(out, p);
        AppendU64(out, static_cast<uint64_t>(content.size()));
        Digest sha(Digest::Algorithm::Sha256);
        sha.update(content.constData(), static_cast<size_t>(content.size()));
        out.append(sha.finish());
        AppendU32(out, 0);
    };
    addFile(QStringLiteral("first.txt"), {});
    addFile(path, {});
    return out;
}

TEST_F(PatchEngineTest, BadPatchFilesChangeNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int result;
    };
    const QByteArray good = rawPatch(0x584B, 1, 0, "second.txt");
    const Case cases[] = {
        {"parent path", rawPatch(0x584B, 1, 0, "../x"), PATCH_UNSAFE_PATH},
        {"absolute path", rawPatch(0x584B, 1, 0, "/etc/passwd"), PATCH_UNSAFE_PATH},
        {"bad magic", rawPatch(0x1234, 1, 0, "a"), PATCH_BAD_MAGIC},
        {"version 258", rawPatch(0x584B, 258, 0, "a"), PATCH_BAD_VERSION},
        {"version 257 is readable", rawPatch(0x584B, 257, 0, "second.txt"), PATCH_OK},
        {"cut short", good.left(good.size() - 3), PATCH_CORRUPT},
        {"password", rawPatch(0x584B, 1, patchfmt::kFlagPassword, "a"), PATCH_PASSWORD_NEEDED},
    };
    for (const Case& c : cases) {
        QDir(target()).removeRecursively();
        QDir().mkpath(target());
        ASSERT_TRUE(WriteBytes(patch(), c.bytes));
        EngineRun run;
        EXPECT_EQ(run.apply(patch(), target()), c.result) << c.name;
        if (c.result != PATCH_OK) {
            EXPECT_TRUE(ReadTree(target()).empty()) << c.name;
        }
        EXPECT_EQ(run.passwordRequests, c.result == PATCH_PASSWORD_NEEDED ? 1 : 0) << c.name;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
}

TEST_F(PatchEngineTest, SymbolicLinkCannotCarryAChangeOutside)
{
    QTemporaryDir outside;
    QDir().mkpath(target());
    ASSERT_TRUE(QFile::link(outside.path(), target() + "/linked"));
    ASSERT_TRUE(WriteBytes(patch(), rawPatch(0x584B, 1, 0, "linked/escape.txt")));
    EngineRun run;
    EXPECT_EQ(run.apply(patch(), target()), PATCH_UNSAFE_PATH);
    EXPECT_FALSE(QFile::exists(outside.filePath("escape.txt")));
    EXPECT_FALSE(QFile::exists(target() + "/first.txt")) << "refused before anything is touched";
}

TEST_F(PatchEngineTest, EngineRefusesBadContextsAndArguments)
{
    EngineContext* context = CreateContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SetMemoryBudget(context, 25, 0, 0), PATCH_OK);
    EXPECT_GT(MemoryBudget(context), 0u);
    EXPECT_LE(MemoryBudget(context), 1ull << 30);
    EXPECT_EQ(SetMemoryBudget(nullptr, 25, 0, 0), PATCH_INVALID_CONTEXT);
    FileSet* set = nullptr;
    EXPECT_EQ(OpenFileSet({dir.filePath("missing.JRP")}, 1, &set), PATCH_FILE_OPEN);
    EXPECT_EQ(set, nullptr);
    DestroyContext(context);
}

TEST_F(PatchEngineTest, ApplicationEntryShowsEachFileOnTheJobsStream)
{
    build(versionOne(), versionTwo());
    RecordingStream progress;
    progress.Started(WORK_PATCH, 100);
    progress.SetItem("before");
    EXPECT_EQ(ApplyPatchFile(dir.filePath("missing.JRP"), target(), &progress), PATCH_FILE_OPEN);
    EXPECT_EQ(progress.Events().size(), 1u) << "a missing patch shows nothing";

    const auto shownFiles = [&progress] {
        QStringList items;
        for (const JobEvent& event : progress.Events()) {
            if (event.type == JOB_PROGRESS)
                items << event.item;
        }
        return items;
    };
    ASSERT_EQ(ApplyPatchFile(patch(), target(), &progress), 0);
    EXPECT_EQ(ReadTree(target()), ReadTree(newDir()));
    // Added, changed (3) and deleted files are shown one by one; folders are not.
    const QStringList shown = shownFiles();
    EXPECT_EQ(shown.size(), 6) << shown.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 6);
    EXPECT_FALSE(shown.contains(QStringLiteral("before")));
    EXPECT_EQ(progress.Last(JOB_PROGRESS).total, 100u) << "the job's own figures stay";

    // A later call without a stream still reports into this one.
    WriteTree(target(), versionOne());
    QFile::remove(target() + "/added/deep/new.bin");
    progress.Clear();
    ASSERT_EQ(ApplyPatchFile(patch(), target(), nullptr), 0);
    EXPECT_EQ(shownFiles().size(), 6);
}

} // namespace
