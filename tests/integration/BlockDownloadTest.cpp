#include "launcher/work/BlockDownload.h"
#include "ContainerBuilder.h"
#include "LocalServers.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/RequiredData.h"
#include "launcher/action/WorkProgress.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/work/Container.h"
#include "launcher/work/Digest.h"
#include "launcher/work/patch/PatchFormat.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace patchfmt;

Tree clientTree()
{
    return {{"bin/Game", RandomBytes(300000, 1)},
            {"bin64/Game64", RandomBytes(200000, 2)},
            {"Jrc/JRD00001.JRC", RandomBytes(1500000, 3)},
            {"Jrc/empty.dat", ""},
            {"readme.txt", "hello"},
            {"deep/er/still/file.txt", "nested"}};
}

struct CraftedRecord {
    QByteArray folder;
    QByteArray name;
    QByteArray content;
};

// A container written by hand, for the shapes the publisher's tool never makes.
QByteArray craftContainer(const std::vector<CraftedRecord>& records, uint32_t extraCount = 0,
                          char formatVersion = 1)
{
    QByteArray manifest;
    AppendU32(manifest, 0);
    AppendU32(manifest, 7);
    AppendU32(manifest, static_cast<uint32_t>(records.size()) + extraCount);
    QByteArray data;
    for (const CraftedRecord& r : records) {
        AppendU8(manifest, static_cast<uint8_t>(r.folder.size()));
        manifest.append(r.folder);
        AppendU8(manifest, static_cast<uint8_t>(r.name.size()));
        manifest.append(r.name);
        AppendU64(manifest, static_cast<uint64_t>(r.content.size()));
        AppendU32(manifest,
                  container::Crc32(0, r.content.constData(), static_cast<size_t>(r.content.size())));
        Digest sha1(Digest::Algorithm::Sha1);
        sha1.update(r.content.constData(), static_cast<size_t>(r.content.size()));
        manifest.append(sha1.finish());
        AppendU64(manifest, static_cast<uint64_t>(data.size()));
        data.append(r.content);
    }
    QByteArray base;
    AppendU32(base, static_cast<uint32_t>(13 + manifest.size()));
    manifest.replace(0, 4, base);
    QByteArray out("vsoc");
    AppendU8(out, static_cast<uint8_t>(formatVersion));
    AppendU32(out, static_cast<uint32_t>(manifest.size()));
    AppendU32(out, container::Crc32(0, manifest.constData(), static_cast<size_t>(manifest.size())));
    return out + manifest + data;
}

class BlockDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        processValues().installFolder = install.path();
        RequiredData& data = requiredData();
        data.rootUrl = nginx.hostSetting() + "/content";
        data.subUrl = QStringLiteral("/Client");
        data.downloadRootUrl = QStringLiteral("download/");
        data.downloadSubUrl = QString();
        data.downloadFile = QStringLiteral("client.vsoc");
        QTemporaryDir source;
        WriteTree(source.path(), clientTree());
        ASSERT_TRUE(BuildContainer(source.path(), 1234, containerPath()).ok);
        progress.Init(this, [](void* self, CWorkProgress* p) {
            auto* test = static_cast<BlockDownloadTest*>(self);
            test->phases.push_back(p->Phase());
            if (!test->cancelAt.isEmpty() && p->ItemName() == test->cancelAt)
                p->RequestCancel();
        });
    }
    QString containerPath() const { return served.filePath("content/Client/download/client.vsoc"); }
    int run()
    {
        CBCAD job(&progress);
        return job.Run();
    }
    int rangedRequests() const { return static_cast<int>(nginx.accessLog().count("?begin=")); }
    Tree installed() const
    {
        Tree t = ReadTree(install.path());
        for (auto it = t.begin(); it != t.end();)
            it = it->first.endsWith('/') ? t.erase(it) : std::next(it);
        t.erase("version.dat");
        return t;
    }

public:
    QTemporaryDir served;
    QTemporaryDir install;
    NginxServer nginx{served.path(), [](int) { return ContainerNginxLocations(); }};
    CWorkProgress progress;
    std::vector<int> phases;
    QString cancelAt;
};

TEST_F(BlockDownloadTest, InstallsTheWholeClientIntoAnEmptyFolder)
{
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    ASSERT_EQ(run(), 1) << progress.ErrorCode() << " " << progress.ErrorDetail().toStdString();
    EXPECT_EQ(installed(), clientTree());
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1234"));
    EXPECT_EQ(rangedRequests(), 2 + 5) << "header, manifest and the five files that are not empty";
    EXPECT_EQ(phases.front(), PHASE_READY);
    EXPECT_EQ(phases.back(), PHASE_DONE);
    EXPECT_EQ(progress.JobDone(), progress.JobTotal());
}

TEST_F(BlockDownloadTest, IntactFilesAreNotFetchedAgainAndAChangedByteIs)
{
    ASSERT_EQ(run(), 1);
    const int first = rangedRequests();
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(rangedRequests() - first, 2) << "only the header and the manifest";
    QByteArray game = ReadBytes(install.filePath("bin/Game"));
    game[1000] = static_cast<char>(game[1000] ^ 1);
    WriteBytes(install.filePath("bin/Game"), game);
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(rangedRequests() - first, 2 + 2 + 1);
    EXPECT_EQ(installed(), clientTree());
}

TEST_F(BlockDownloadTest, InterruptedDownloadResumesAtFileGranularity)
{
    cancelAt = QStringLiteral("bin64/Game64"); // third file in manifest order, after Jrc/... and bin/Game
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 405);
    EXPECT_EQ(progress.ErrorDetail(), QStringLiteral("9999"));
    EXPECT_FALSE(QFile::exists(install.filePath("version.dat")));
    const int first = rangedRequests();

    cancelAt.clear();
    progress.Init(this, [](void* self, CWorkProgress* p) {
        static_cast<BlockDownloadTest*>(self)->phases.push_back(p->Phase());
    });
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(rangedRequests() - first, 2 + 3) << "the finished file is not fetched again";
    EXPECT_EQ(installed(), clientTree());
}

TEST_F(BlockDownloadTest, BadContainersStopWithTheirCodeAndWriteNothing)
{
    struct Case {
        const char* name;
        QByteArray container;
        uint32_t code;
        int requests;
    };
    QByteArray badCrc = craftContainer({{"", "a.txt", "abc"}});
    badCrc[20] = static_cast<char>(badCrc[20] ^ 1);
    const Case cases[] = {
        {"format version 2", craftContainer({{"", "a.txt", "abc"}}, 0, 2), 1001, 1},
        {"parent folder", craftContainer({{"", "ok.txt", "abc"}, {"..", "evil.txt", "x"}}), 1004, 2},
        {"absolute folder", craftContainer({{"/tmp", "evil.txt", "x"}}), 1004, 2},
        {"separator in name", craftContainer({{"bin", "../../evil.txt", "x"}}), 1004, 2},
        {"records past the end", craftContainer({{"", "a.txt", "abc"}}, 3), 1005, 2},
        {"manifest CRC", badCrc, 1002, 2},
    };
    for (const Case& c : cases) {
        WriteBytes(containerPath(), c.container);
        const int before = rangedRequests();
        progress.Init(nullptr, nullptr);
        EXPECT_EQ(run(), 0) << c.name;
        EXPECT_EQ(progress.ErrorCode(), 405) << c.name;
        EXPECT_EQ(progress.ErrorDetail(), QString::number(c.code)) << c.name;
        EXPECT_EQ(rangedRequests() - before, c.requests) << c.name;
        EXPECT_TRUE(installed().empty()) << c.name;
    }
    EXPECT_FALSE(QFile::exists(served.filePath("evil.txt")));
    EXPECT_FALSE(QFile::exists(QDir(install.path()).absoluteFilePath("../evil.txt")));
}

TEST_F(BlockDownloadTest, EmptyFolderNamePutsTheFileInTheInstallFolder)
{
    WriteBytes(containerPath(), craftContainer({{"", "top.txt", "top"}, {"a\\b", "win.txt", "sep"}}));
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(ReadBytes(install.filePath("top.txt")), QByteArray("top"));
    EXPECT_EQ(ReadBytes(install.filePath("a/b/win.txt")), QByteArray("sep"));
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("7"));
}

TEST(BlockDownloadServer, WholeContainerInsteadOfTheRangeIs14004)
{
    QTemporaryDir served, install;
    QTemporaryDir source;
    WriteTree(source.path(), clientTree());
    ASSERT_TRUE(BuildContainer(source.path(), 1, served.filePath("c.vsoc")).ok);
    NginxServer plain(served.path()); // serves the file but knows nothing of the query
    processValues().installFolder = install.path();
    requiredData() = RequiredData();
    requiredData().rootUrl = plain.hostSetting();
    requiredData().downloadFile = QStringLiteral("c.vsoc");
    CWorkProgress progress;
    progress.Init(nullptr, nullptr);
    CBCAD job(&progress);
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(progress.ErrorDetail(), QStringLiteral("14004"));
}

} // namespace
