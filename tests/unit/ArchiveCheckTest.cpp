#include "launcher/work/ArchiveCheck.h"
#include "ArchiveSealer.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/base/LogFile.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferCounters.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ArchiveCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        progress.Init(this, [](void* self, CWorkProgress* p) {
            static_cast<ArchiveCheckTest*>(self)->itemDone.push_back(p->ItemDone());
        });
        progress.SetKind(WORK_PATCH);
    }
    QString jrc() const { return install.filePath("Jrc"); }
    QString archive(int n) const
    {
        return QStringLiteral("%1/JRD%2.JRC").arg(jrc()).arg(n, 5, 10, QLatin1Char('0'));
    }
    void makeSealed(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(WriteBytes(archive(i), QByteArray(4, '\0') + RandomBytes(1000 + i * 777, i + 10)));
        ASSERT_TRUE(SealArchives(jrc()).ok);
    }
    void corrupt(int n)
    {
        QByteArray bytes = ReadBytes(archive(n));
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
        WriteBytes(archive(n), bytes);
    }
    QTemporaryDir install;
    CWorkProgress progress;
    std::vector<uint64_t> itemDone;
};

TEST_F(ArchiveCheckTest, SoundArchivesPassAndProgressEndsAtTheLastIndex)
{
    makeSealed(3);
    const uint64_t before = transferCounters().filecheck;
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 1);
    EXPECT_EQ(progress.JobTotal(), 3u);
    EXPECT_EQ(progress.ItemTotal(), 3u);
    EXPECT_EQ(progress.ItemDone(), 2u);
    EXPECT_EQ(progress.Kind(), WORK_PATCH) << "handed back to the patch";
    EXPECT_EQ(progress.Phase(), PHASE_RUNNING);
    EXPECT_EQ(transferCounters().filecheck - before, 3u);
}

TEST_F(ArchiveCheckTest, DamagedArchivesAreDeletedAndLogged)
{
    makeSealed(4);
    corrupt(1);
    corrupt(3);
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0);
    EXPECT_FALSE(QFile::exists(archive(1)));
    EXPECT_FALSE(QFile::exists(archive(3)));
    EXPECT_TRUE(QFile::exists(archive(0)));
    EXPECT_EQ(TestLogText().count(QRegularExpression("\\[MSG\\] -?\\d+ vs -?\\d+\r\n")), 2);
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << "a deleted archive keeps failing";
    EXPECT_TRUE(TestLogText().contains("target file opne error. " + archive(1)));
}

TEST_F(ArchiveCheckTest, UncheckedEntriesAndUnsealedArchivesCountAsSound)
{
    makeSealed(3);
    // Entry 1 is switched off; archive 2 carries no checksum.
    QByteArray index = ReadBytes(jrc() + "/jrd00000.meta");
    index.replace(8 + 12 + 8, 4, QByteArray(4, '\0'));
    WriteBytes(jrc() + "/jrd00000.meta", index);
    QFile::remove(archive(1));
    QByteArray unsealed = ReadBytes(archive(2));
    unsealed.replace(0, 4, QByteArray(4, '\0'));
    unsealed[100] = 'z';
    WriteBytes(archive(2), unsealed);
    itemDone.clear();
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 1);
    EXPECT_TRUE(QFile::exists(archive(2)));
    EXPECT_EQ(itemDone.back(), 0u) << "only archive 0 advanced the progress";
}

TEST_F(ArchiveCheckTest, BrokenIndexOrTinyArchiveIsNeverReadPast)
{
    struct Case {
        const char* name;
        QByteArray index;
        bool tinyArchive;
    };
    QByteArray claimsFive;
    AppendU32(claimsFive, 1);
    AppendU32(claimsFive, 5);
    AppendU32(claimsFive, 0);
    AppendU32(claimsFive, 10);
    AppendU32(claimsFive, 1);
    QByteArray zero;
    AppendU32(zero, 1);
    AppendU32(zero, 0);
    const Case cases[] = {
        {"table shorter than its count", claimsFive, false},
        {"no packages", zero, false},
        {"index shorter than its header", QByteArray("\x01\x00", 2), false},
        {"archive of 2 bytes", claimsFive.left(8 + 12).replace(4, 4, QByteArray("\x01\x00\x00\x00", 4)),
         true},
    };
    for (const Case& c : cases) {
        makeSealed(1);
        WriteBytes(jrc() + "/jrd00000.meta", c.index);
        if (c.tinyArchive)
            WriteBytes(archive(0), "ab");
        EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << c.name;
    }
    QDir(jrc()).removeRecursively();
    EXPECT_EQ(RunArchiveCheck(install.path(), &progress), 0) << "missing index";
}

} // namespace
