// What a launcher makes of a site's release day settings: the cheapest patch path, its rollout bucket and
// target, and the sections of Config.ini that only it reads.

#include "TreeHelpers.h"
#include "launcher/base/IniDocument.h"
#include "launcher/job/RequiredData.h"
#include "launcher/work/PatchPlan.h"
#include "launcher/work/Rollout.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// Builds consecutive one-version steps from the installed version. Installed 1 with sizes {10, 10}
// gives 1→2 named "2.JRP" and 2→3 named "3.JRP".
std::vector<PatchStep> chainOf(int32_t installed, const std::vector<uint64_t>& sizes)
{
    std::vector<PatchStep> chain;
    for (const uint64_t size : sizes) {
        const int32_t to = installed + static_cast<int32_t>(chain.size()) + 1;
        chain.push_back({to - 1, to, VersionPatchName(to), size});
    }
    return chain;
}

QStringList names(const std::vector<PatchStep>& path)
{
    QStringList list;
    for (const PatchStep& step : path)
        list.append(step.name);
    return list;
}

// With four 10-byte chain steps (40 bytes), a 15-byte direct patch wins and a 45-byte one loses.
// On a tie the direct patch wins with fewer files. Chain sizes 10, 10, 50, 50 with directs 3→5
// (20) and 4→5 (60) cost 40 via 3-5, against 130 via 4-5 and 120 for the whole chain. A direct
// patch to any version other than the target is ignored.
TEST(CheapestPatchPath, TakesTheFewestBytesOfChainAndDirectPatches)
{
    struct Direct {
        int32_t from;
        int32_t to; // 0: the target
        uint64_t size;
    };
    struct Case {
        const char* name;
        int32_t installed;
        std::vector<uint64_t> chain;
        std::vector<Direct> direct;
        QStringList expected;
    };
    const Case cases[] = {
        {"no direct patch: the chain", 1, {10, 10, 10, 10}, {}, {"2.JRP", "3.JRP", "4.JRP", "5.JRP"}},
        {"a smaller direct patch from the installed version", 1, {10, 10, 10, 10}, {{1, 0, 15}}, {"1-5.JRP"}},
        {"a larger direct patch loses",
         1,
         {10, 10, 10, 10},
         {{1, 0, 45}},
         {"2.JRP", "3.JRP", "4.JRP", "5.JRP"}},
        {"equal bytes: fewer files", 1, {10, 10, 10, 10}, {{1, 0, 40}}, {"1-5.JRP"}},
        {"older than every direct patch: chain up to one, then the direct one",
         1,
         {10, 10, 50, 50},
         {{3, 0, 20}, {4, 0, 60}},
         {"2.JRP", "3.JRP", "3-5.JRP"}},
        {"a direct patch to another version is no shortcut",
         1,
         {10, 10, 10},
         {{1, 5, 1}},
         {"2.JRP", "3.JRP", "4.JRP"}},
        {"up to date: nothing", 4, {}, {{1, 4, 1}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<PatchStep> chain = chainOf(c.installed, c.chain);
        // The target is the version the whole chain reaches.
        const int32_t target = c.installed + static_cast<int32_t>(c.chain.size());
        std::vector<PatchStep> direct;
        for (const Direct& d : c.direct) {
            const int32_t to = d.to == 0 ? target : d.to;
            direct.push_back({d.from, to, DirectPatchName(d.from, to), d.size, true});
        }
        EXPECT_EQ(names(CheapestPatchPath(chain, direct)), c.expected) << c.name;
    }
}

TEST(Rollout, AnInstallKeepsItsIdAndBucketAndTakesPartBelowTheShare)
{
    QTemporaryDir folder;
    // The id is made on the first call, stored in install.id, and returned again on later calls.
    const QString id = InstallId(folder.path());
    ASSERT_EQ(id.size(), 32);
    EXPECT_EQ(InstallId(folder.path()), id);
    EXPECT_EQ(ReadBytes(folder.filePath("install.id")).trimmed(), id.toLatin1());
    // A damaged id is replaced; a link planted in its place is never followed: neither the id it leads to
    // is taken nor its target written.
    WriteBytes(folder.filePath("install.id"), "not an id");
    // Unreadable content is replaced with a new id.
    const QString renewed = InstallId(folder.path());
    EXPECT_EQ(renewed.size(), 32);
    EXPECT_NE(renewed, id);
    QTemporaryDir outside;
    const QByteArray planted = "0123456789abcdef0123456789abcdef\n";
    WriteBytes(outside.filePath("id"), planted);
    QFile::remove(folder.filePath("install.id"));
    ASSERT_TRUE(QFile::link(outside.filePath("id"), folder.filePath("install.id")));
    // A symlink in place of install.id is replaced by a regular file with a new id. The planted id
    // is never taken, and the file the link points to is left unchanged.
    const QString unlinked = InstallId(folder.path());
    EXPECT_NE(unlinked.toLatin1() + '\n', planted);
    EXPECT_EQ(ReadBytes(outside.filePath("id")), planted);
    EXPECT_FALSE(QFileInfo(folder.filePath("install.id")).isSymLink());
    EXPECT_EQ(InstallId(folder.path()), unlinked);

    const int bucket = RolloutBucket(unlinked);
    ASSERT_GE(bucket, 0);
    // Buckets run from 0 to 99.
    ASSERT_LT(bucket, 100);
    struct Case {
        RolloutSetting rollout;
        int32_t expected;
    };
    // UpdateTarget moves from the announced 4 to the rollout's version only when that version is
    // newer and the bucket lies below the percent. If the bucket is 37, percent 38 gives 5 and
    // percent 37 stays at 4.
    const Case cases[] = {
        {{0, 0}, 4},          // no rollout
        {{5, 100}, 5},        // everyone
        {{5, 0}, 4},          // halted
        {{5, bucket + 1}, 5}, // the bucket lies below the share
        {{5, bucket}, 4},     // the share ends just below the bucket
        {{3, 100}, 4},        // a rollout older than the announced version
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateTarget(4, c.rollout, folder.path()), c.expected)
            << c.rollout.version << " at " << c.rollout.percent;
}

TEST(Rollout, BucketsSpreadEvenly)
{
    // 4,000 ids in 100 buckets: each share gets about its size, and a bucket is the same every time.
    std::vector<int> counts(100, 0);
    std::set<QString> seen;
    for (int i = 0; i < 4000; ++i) {
        QTemporaryDir folder;
        const QString id = InstallId(folder.path());
        seen.insert(id);
        ++counts[RolloutBucket(id)];
        // The bucket depends only on the id text, so computing it twice, from the id and from a
        // copy, gives the same value.
        EXPECT_EQ(RolloutBucket(id), RolloutBucket(QString(id)));
    }
    // All 4000 ids differ, so no two installs share an id here.
    EXPECT_EQ(seen.size(), 4000u);
    int quarter = 0;
    for (int b = 0; b < 25; ++b)
        quarter += counts[b];
    // 25 of 100 buckets should hold about 1000 of the 4000 ids, and ±150 allows for chance.
    EXPECT_GT(quarter, 850);
    EXPECT_LT(quarter, 1150);
}

TEST(ReleaseSections, RolloutAndDirectPatchesOfConfigIni)
{
    const IniDocument config = IniDocument::parse("[COMMON]\r\nCOMMON.ROOT.URL=origin.example.com/content\r\n"
                                                  "[ROLLOUT]\r\nVERSION=7\r\nPERCENT= 25 \r\n"
                                                  "[DIRECT]\r\nPATCHES=3-7, 4-7,5-7,6-7,8-7,x-7,2-6,3-7\r\n");
    RequiredData data;
    ReadReleaseSections(config, data);
    EXPECT_EQ(data.rollout.version, 7);
    EXPECT_EQ(data.rollout.percent, 25);
    ASSERT_EQ(data.directPatches.size(), 2u);
    // Pairs are grouped by target. 8-7 (from above to), x-7 (no number), the repeated 3-7 and the
    // one-step 6-7 are all absent.
    EXPECT_EQ(data.directPatches[7], (QList<int32_t>{3, 4, 5}));
    EXPECT_EQ(data.directPatches[6], (QList<int32_t>{2}));

    // Each text is refused and leaves both fields at 0: a percent above 100, a missing version or
    // percent, or a version that is zero or negative.
    for (const char* rollout : {"[ROLLOUT]\r\nVERSION=7\r\nPERCENT=101\r\n", "[ROLLOUT]\r\nPERCENT=50\r\n",
                                "[ROLLOUT]\r\nVERSION=-7\r\nPERCENT=50\r\n", "[ROLLOUT]\r\nVERSION=7\r\n",
                                "[ROLLOUT]\r\nVERSION=0\r\nPERCENT=50\r\n"}) {
        RequiredData refused;
        ReadReleaseSections(IniDocument::parse(rollout), refused);
        EXPECT_EQ(refused.rollout.version, 0) << rollout;
        EXPECT_EQ(refused.rollout.percent, 0) << rollout;
    }
}

} // namespace
