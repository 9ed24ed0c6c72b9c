/*
 * Integration tests that run the CBCAD block download job against a local nginx, or a rule-driven
 * fault server, serving a container built from a small client tree. The fixture builds the
 * container in SetUp, runs the job into a temporary install folder that lasts across runs, and
 * reads the server's request log to recover the byte ranges each request asked for. Manifest
 * helpers turn the container into file records sorted by offset, so that tests state expected
 * ranges as spans from one record's first byte to another's last. Cancels, connection cuts, stalls
 * and hand-written malformed containers drive the download and installation-check paths through
 * their retries and error codes.
 */
#include "launcher/work/BlockDownload.h"
#include "ContainerBuilder.h"
#include "LocalServers.h"
#include "RecordingStream.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/Crc32.h"
#include "launcher/base/Digest.h"
#include "launcher/base/LittleEndian.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/CurlSession.h"
#include "launcher/work/Container.h"
#include "launcher/work/InstallCheck.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

Tree clientTree()
{
    // The second argument of RandomBytes differs per file, and every call must give the same
    // bytes, because tests compare what was installed with a fresh call; the empty file and the
    // nested path cover records that take no request and deep folders.
    return {{"bin/Game", RandomBytes(300000, 1)},
            {"bin64/Game64", RandomBytes(200000, 2)},
            {"Jrc/JRD00001.JRC", RandomBytes(1500000, 3)},
            {"Jrc/empty.dat", ""},
            {"readme.txt", "hello"},
            {"deep/er/still/file.txt", "nested"}};
}

// Folder and name lengths go into the manifest as one byte each, so both must stay under 256
// bytes.
struct CraftedRecord {
    QByteArray folder;
    QByteArray name;
    QByteArray content;
};

// A container written by hand, for the shapes the publisher's tool never makes.
QByteArray craftContainer(const std::vector<CraftedRecord>& records, uint32_t extraCount = 0,
                          char formatVersion = 1)
{
    // The first four bytes are held for the data base, which is known only once the whole manifest
    // is written.
    QByteArray manifest;
    AppendU32(manifest, 0);
    // This field is what ends up in version.dat: EmptyFolderNamePutsTheFileInTheInstallFolder
    // reads back "7".
    AppendU32(manifest, 7);
    // extraCount claims records that are never written, giving a manifest that promises more than
    // it holds.
    AppendU32(manifest, static_cast<uint32_t>(records.size()) + extraCount);
    QByteArray data;
    for (const CraftedRecord& r : records) {
        AppendU8(manifest, static_cast<uint8_t>(r.folder.size()));
        manifest.append(r.folder);
        AppendU8(manifest, static_cast<uint8_t>(r.name.size()));
        manifest.append(r.name);
        AppendU64(manifest, static_cast<uint64_t>(r.content.size()));
        AppendU32(manifest, Crc32(0, r.content.constData(), static_cast<size_t>(r.content.size())));
        Digest sha1(Digest::Algorithm::Sha1);
        sha1.update(r.content.constData(), static_cast<size_t>(r.content.size()));
        manifest.append(sha1.finish());
        // The offset is where the content starts within the data written after the manifest, so
        // records lie back to back in the order given.
        AppendU64(manifest, static_cast<uint64_t>(data.size()));
        data.append(r.content);
    }
    QByteArray base;
    // The header ahead of the manifest is 13 bytes: four magic bytes, one version byte, then the
    // manifest length and its CRC, four bytes each. For one record with an empty folder, name
    // "a.txt" and content "abc", the manifest is 12 + 1 + 1 + 5 + 8 + 4 + 20 + 8 = 59 bytes, so
    // the data base is 72.
    AppendU32(base, static_cast<uint32_t>(13 + manifest.size()));
    // The placeholder is replaced before the CRC below is taken, so the CRC covers the final
    // manifest bytes.
    manifest.replace(0, 4, base);
    QByteArray out("vsoc");
    AppendU8(out, static_cast<uint8_t>(formatVersion));
    AppendU32(out, static_cast<uint32_t>(manifest.size()));
    AppendU32(out, Crc32(0, manifest.constData(), static_cast<size_t>(manifest.size())));
    return out + manifest + data;
}

// Both bounds are inclusive, as in the begin and end of a request's query.
struct ByteRange {
    uint64_t first;
    uint64_t last;
    bool operator==(const ByteRange&) const = default;
};
// Lets gtest print a range as "first-last" when an expectation on ranges fails.
void PrintTo(const ByteRange& r, std::ostream* os)
{
    *os << r.first << "-" << r.last;
}

// The byte ranges of the container that requests asked for, in order, from log lines holding
// "?begin=B&end=E".
std::vector<ByteRange> askedRanges(const QStringList& lines)
{
    std::vector<ByteRange> ranges;
    // Static, so the pattern is built once; lines without both numbers in this order are skipped.
    static const QRegularExpression query(QStringLiteral("[?&]begin=(\\d+)&end=(\\d+)"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = query.match(line);
        if (m.hasMatch())
            ranges.push_back({m.captured(1).toULongLong(), m.captured(2).toULongLong()});
    }
    return ranges;
}

container::Manifest manifestOf(const QString& containerFile)
{
    const QByteArray bytes = ReadBytes(containerFile);
    container::Header header;
    container::Manifest manifest;
    // Return values are not checked: the container comes from BuildContainer or craftContainer and
    // is taken to parse.
    container::ParseHeader(bytes, header);
    // The manifest is read right after the 13-byte header, for the length the header gives.
    container::ParseManifest(bytes.mid(13, header.manifestLength), header, QDir::tempPath(), manifest);
    return manifest;
}

ByteRange rangeOf(const container::FileRecord& from, const container::FileRecord& to)
{
    // The last byte is offset + size - 1, e.g. offset 100 and size 50 give 100-149; a record of
    // size 0 would give an end before its start, which is why tests use nonEmptyFiles.
    return {from.offset, to.offset + to.size - 1};
}

class BlockDownloadTest : public ::testing::Test {
protected:
    // The test log is opened once for the whole suite, not per test.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // The tests that exhaust a transfer's retries pause briefly between them.
        HttpTimeouts quick;
        // A short retry span keeps the tests that use up all attempts from waiting long between
        // them.
        quick.retrySpan = std::chrono::milliseconds(300);
        SetHttpTimeouts(quick);
        // These settings put the container at content/Client/download/client.vsoc under the served
        // folder, which is the path containerPath returns.
        config.rootUrl = nginx.hostSetting() + "/content";
        config.subUrl = QStringLiteral("/Client");
        config.downloadRootUrl = QStringLiteral("download/");
        config.downloadSubUrl = QString();
        config.downloadFile = QStringLiteral("client.vsoc");
        // The source tree only has to live until BuildContainer has written the container; the
        // temporary folder goes away when SetUp returns.
        QTemporaryDir source;
        WriteTree(source.path(), clientTree());
        // 1234 is the version the fresh-install test expects to find in version.dat.
        ASSERT_TRUE(BuildContainer(source.path(), 1234, containerPath()).ok);
        // The callback runs for each event; an empty cancelAt never stops the run.
        progress.then = [this](const JobEvent& event) {
            if (!cancelAt.isEmpty() && event.item == cancelAt)
                progress.RequestCancel();
        };
    }
    QString containerPath() const { return served.filePath("content/Client/download/client.vsoc"); }
    // Each call makes a new job on the same stream, config and install folder, so a later run sees
    // what earlier ones left.
    int run()
    {
        CBCAD job(&progress, config, install.path());
        return job.Run();
    }
    // Tests compare this English detail with the numeric code of the failure.
    QString detail() const { return progress.Last(JOB_FAILED).errorDetail.In(LANG_ENGLISH); }
    // Only nginx's access log is counted, so this is meaningful only while nginx serves the
    // container.
    int rangedRequests() const { return static_cast<int>(nginx.accessLog().count("?begin=")); }
    // Serves the same folder through the fault server from here on, with these rules for the container.
    void serveWithFaults(const QByteArray& containerRule)
    {
        // From here the fault server answers every run and asked() reads its request list instead
        // of nginx's log.
        faults = std::make_unique<FaultServer>(served.path());
        ASSERT_TRUE(faults->isRunning());
        // The key matches the container's URL with any query, so header, manifest and data
        // requests all meet the rule.
        faults->setRules("{\"/content/Client/download/client.vsoc?*\": " + containerRule + "}");
        config.rootUrl = faults->hostSetting() + "/content";
    }
    std::vector<ByteRange> asked() const
    {
        return askedRanges(faults ? faults->requests() : nginx.accessLog().split('\n'));
    }
    // The file ranges requests asked for since `before` requests, header and manifest left out.
    std::vector<ByteRange> dataAskedSince(size_t before) const
    {
        // Header and manifest requests lie below the data base, so a range starting at or above it
        // is a file's data; `before` drops requests of earlier runs.
        const uint32_t dataBase = manifestOf(containerPath()).dataBase;
        std::vector<ByteRange> all = asked();
        std::vector<ByteRange> data;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].first >= dataBase)
                data.push_back(all[i]);
        }
        return data;
    }
    // The client's files that take a request, in container order.
    std::vector<container::FileRecord> nonEmptyFiles() const
    {
        // Empty files take no request; sorting by offset makes index 0 the first file in the data.
        std::vector<container::FileRecord> files;
        for (const container::FileRecord& r : manifestOf(containerPath()).files) {
            if (r.size > 0)
                files.push_back(r);
        }
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.offset < b.offset; });
        return files;
    }
    Tree installed() const
    {
        // ReadTree lists folders too, as keys ending in '/', and these are dropped along with
        // version.dat so the result compares with clientTree().
        Tree t = ReadTree(install.path());
        for (auto it = t.begin(); it != t.end();)
            it = it->first.endsWith('/') ? t.erase(it) : std::next(it);
        t.erase("version.dat");
        return t;
    }

public:
    // served and install are declared before nginx, so both folders exist when nginx is built with
    // served's path.
    QTemporaryDir served;
    QTemporaryDir install;
    NginxServer nginx{served.path(), [](int) { return ContainerNginxLocations(); }};
    std::unique_ptr<FaultServer> faults;
    RequiredData config; // the server's Config.ini as the run read it
    RecordingStream progress;
    QString cancelAt;
};

TEST_F(BlockDownloadTest, InstallsTheWholeClientIntoAnEmptyFolder)
{
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    ASSERT_EQ(run(), 1) << progress.ErrorCode() << " " << detail().toStdString();
    EXPECT_EQ(installed(), clientTree());
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1234"));
    const std::vector<container::FileRecord> files = nonEmptyFiles();
    // All non-empty files lie back to back in the container, so a fresh install asks for one range
    // from the first file's start to the last file's end.
    EXPECT_EQ(dataAskedSince(0), (std::vector{rangeOf(files.front(), files.back())}))
        << "files that lie back to back come in one request";
    const std::vector<JobEvent> events = progress.Events();
    EXPECT_EQ(events.front().type, JOB_STARTED);
    EXPECT_EQ(events.back().type, JOB_FINISHED);
    EXPECT_EQ(events.back().done, events.back().total);
    // Nothing was installed before, so network bytes must equal the total.
    EXPECT_EQ(events.back().networkBytes, events.back().total) << "every byte came over the network";
    EXPECT_EQ(progress.Last(JOB_PROGRESS).pageEvent, PAGE_EVENT_FRESH_DOWNLOAD);
}

TEST_F(BlockDownloadTest, ClientOfManyRangesComesOverParallelConnections)
{
    Tree big;
    // 24 files of 1 MiB each, seeds 100 to 123.
    for (int i = 0; i < 24; ++i)
        big[QStringLiteral("Jrc/part%1.bin").arg(i)] = RandomBytes(1 << 20, 100 + i);
    QTemporaryDir source;
    WriteTree(source.path(), big);
    ASSERT_TRUE(BuildContainer(source.path(), 9, containerPath()).ok);
    ASSERT_EQ(run(), 1) << detail().toStdString();
    EXPECT_EQ(installed(), big);
    const std::vector<ByteRange> data = dataAskedSince(0);
    // More than one data range shows the download was split.
    EXPECT_GT(data.size(), 1u);
    uint64_t covered = 0;
    for (const ByteRange& r : data)
        covered += r.last - r.first + 1;
    // 24u << 20 is 25,165,824: the inclusive range lengths must add up to the whole data, with no
    // byte asked for twice.
    EXPECT_EQ(covered, 24u << 20) << "every byte asked for once";
    EXPECT_EQ(progress.Last(JOB_FINISHED).done, progress.Last(JOB_FINISHED).total);
}

TEST_F(BlockDownloadTest, OnlyMissingAndDamagedFilesAreFetchedInAsFewRangesAsTheyLieIn)
{
    // A first full install; each case starts from what the previous case's run left, which is
    // again the full client.
    ASSERT_EQ(run(), 1);
    const std::vector<container::FileRecord> f = nonEmptyFiles();
    ASSERT_GE(f.size(), 5u);
    struct Case {
        const char* name;
        std::vector<int> removed;
        std::vector<int> damaged;
        std::vector<ByteRange> expected;
    };
    const Case cases[] = {
        {"nothing to do", {}, {}, {}},
        {"one missing amid present ones", {2}, {}, {rangeOf(f[2], f[2])}},
        {"two missing side by side", {1, 2}, {}, {rangeOf(f[1], f[2])}},
        {"two missing apart", {0, 3}, {}, {rangeOf(f[0], f[0]), rangeOf(f[3], f[3])}},
        {"a damaged one beside a missing one", {3}, {2}, {rangeOf(f[2], f[3])}},
        {"a damaged one alone", {}, {4}, {rangeOf(f[4], f[4])}},
    };
    for (const Case& c : cases) {
        for (const int i : c.removed)
            QFile::remove(install.filePath(f[i].localPath()));
        for (const int i : c.damaged) {
            QByteArray bytes = ReadBytes(install.filePath(f[i].localPath()));
            // One bit flips in the middle and the size stays the same, so only the content check
            // can find the damage.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            WriteBytes(install.filePath(f[i].localPath()), bytes);
        }
        // Requests counted so far, so only this case's run is looked at.
        const size_t before = asked().size();
        ASSERT_EQ(run(), 1) << c.name;
        EXPECT_EQ(dataAskedSince(before), c.expected) << c.name;
        EXPECT_EQ(installed(), clientTree()) << c.name;
    }
}

TEST_F(BlockDownloadTest, InterruptedDownloadResumesWithTheFileItStoppedAt)
{
    const std::vector<container::FileRecord> files = nonEmptyFiles();
    // The run stops when progress reaches the third non-empty file.
    cancelAt = files[2].localPath();
    EXPECT_EQ(run(), 0);
    // A requested stop fails the job with 405 and detail 9999, and no version.dat is written.
    EXPECT_EQ(progress.ErrorCode(), 405);
    EXPECT_EQ(detail(), QStringLiteral("9999"));
    EXPECT_FALSE(QFile::exists(install.filePath("version.dat")));
    const size_t before = asked().size();

    // The rerun is a new launcher run: a stream of its own, nobody asking it to stop.
    RecordingStream rerun;
    CBCAD job(&rerun, config, install.path());
    ASSERT_EQ(job.Run(), 1) << rerun.Last(JOB_FAILED).errorDetail.In(LANG_ENGLISH).toStdString();
    // The range begins at the file the first run stopped at, fetched from its start.
    EXPECT_EQ(dataAskedSince(before), (std::vector{rangeOf(files[2], files.back())}))
        << "the finished files are not fetched again";
    const JobEvent end = rerun.Last(JOB_FINISHED);
    EXPECT_LT(end.networkBytes, end.done) << "what was there already did not come over the network";
    EXPECT_EQ(rerun.Last(JOB_PROGRESS).pageEvent, PAGE_EVENT_CONTINUED_DOWNLOAD);
    EXPECT_EQ(installed(), clientTree());
}

// Closing the launcher stops the download inside one large file (one transfer of its own), and also while
// the server sends nothing: neither the file's end nor a stall time-out is waited for.
TEST_F(BlockDownloadTest, StopEndsTheDownloadInsideOneLargeFileAndDuringAStall)
{
    // 40 MiB at nginx's limit_rate of 4m takes about ten seconds, giving the cancel time to land
    // inside the file.
    const QByteArray big = RandomBytes(40 << 20, 5);
    QTemporaryDir source;
    WriteTree(source.path(), {{"data/world.pak", big}});
    ASSERT_TRUE(BuildContainer(source.path(), 7, containerPath()).ok);
    // Ten seconds for the file at this rate.
    NginxServer slow(served.path(), [](int) { return "    limit_rate 4m;\n" + ContainerNginxLocations(); });
    ASSERT_TRUE(slow.isRunning());
    config.rootUrl = slow.hostSetting() + "/content";
    // This replaces SetUp's callback: the run stops at the first progress event that reports any
    // bytes done.
    progress.then = [this](const JobEvent& event) {
        if (event.type == JOB_PROGRESS && event.done > 0)
            progress.RequestCancel();
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 405);
    EXPECT_EQ(detail(), QStringLiteral("9999"));
    EXPECT_LT(QFileInfo(install.filePath("data/world.pak")).size(), big.size()) << "stopped inside the file";
    EXPECT_FALSE(QFile::exists(install.filePath("version.dat")));

    // The same file from a server that sends its headers and then nothing: stopped while it waits.
    QDir(install.path()).removeRecursively();
    QDir().mkpath(install.path());
    // skip 2 lets the header and manifest requests through; the third, the file's, gets headers
    // and then nothing for 60 seconds.
    serveWithFaults(R"({"mode": "stall", "seconds": 60, "skip": 2})");
    ASSERT_TRUE(faults && faults->isRunning());
    RecordingStream stalled;
    std::thread closer([&] {
        // The header and the manifest came; the file's request is waiting.
        QDeadlineTimer deadline(60000);
        // Waits for three requests, or at most 60 seconds, then 200 ms more so the job is blocked
        // on the stalled response before the stop.
        while (faults->requests().size() < 3 && !deadline.hasExpired())
            QThread::msleep(20);
        QThread::msleep(200);
        stalled.RequestCancel();
    });
    CBCAD job(&stalled, config, install.path());
    EXPECT_EQ(job.Run(), 0);
    closer.join();
    EXPECT_EQ(stalled.Last(JOB_FAILED).errorDetail.In(LANG_ENGLISH), QStringLiteral("9999"));
    // Exactly one data request: the stop is not followed by a retry.
    EXPECT_EQ(dataAskedSince(0).size(), 1u) << "no attempt after the stop";
}

// The container's header and manifest are asked for again when the connection fails (a server restart),
// by the download and by the installation check alike; an answer of the server is not.
TEST_F(BlockDownloadTest, HeaderAndManifestAreAskedAgainWhenTheConnectionFails)
{
    // skip 0 cuts the header's request, skip 1 the manifest's, each once.
    for (const char* skip : {"0", "1"}) { // the header's request, then the manifest's
        QDir(install.path()).removeRecursively();
        QDir().mkpath(install.path());
        serveWithFaults(
            QStringLiteral(R"({"mode": "cut", "after": 0, "skip": %1, "times": 1})").arg(skip).toUtf8());
        ASSERT_EQ(run(), 1) << "skip " << skip << ": " << detail().toStdString();
        EXPECT_EQ(installed(), clientTree());

        // "times": 1 was used up by the download, so the rule is set again for the installation
        // check.
        faults->setRules(
            QStringLiteral(
                R"({"/content/Client/download/client.vsoc?*": {"mode": "cut", "after": 0, "skip": %1, "times": 1}})")
                .arg(skip)
                .toUtf8());
        const InstallCheckResult checked = CheckInstallation(install.path(), config);
        EXPECT_TRUE(checked.ok) << checked.error.toStdString();
        EXPECT_TRUE(checked.manifestChecked);
        // Every file of the tree is checked, the empty one included.
        EXPECT_EQ(checked.filesChecked, clientTree().size());
    }
    faults->setRules(R"({"/content/Client/download/client.vsoc?*": {"mode": "status", "code": 404}})");
    const qsizetype before = faults->requests().size();
    EXPECT_FALSE(CheckInstallation(install.path(), config).ok);
    // A 404 is an answer of the server, so the check asks exactly once and fails.
    EXPECT_EQ(faults->requests().size() - before, 1);
}

// A manifest the server did not send is not called unreadable, as a damaged one would be: the check says
// what the server did.
TEST_F(BlockDownloadTest, ManifestNotSentIsToldApartFromADamagedOne)
{
    ASSERT_EQ(run(), 1);
    // An empty rule set passes requests through until a case sets its rule.
    serveWithFaults("{}");
    struct Case {
        const char* rule;
        const char* said;
    };
    const Case cases[] = {
        {R"({"mode": "status", "code": 503, "skip": 1})",
         "the container's manifest could not be fetched: HTTP 503"},
        {R"({"mode": "cut", "after": 0, "skip": 1})",
         "the container's manifest could not be fetched: the connection broke off"},
    };
    for (const Case& c : cases) {
        // skip 1 lets the header through and fails only the manifest's request.
        faults->setRules("{\"/content/Client/download/client.vsoc?*\": " + QByteArray(c.rule) + "}");
        const InstallCheckResult checked = CheckInstallation(install.path(), config);
        EXPECT_FALSE(checked.ok) << c.rule;
        EXPECT_TRUE(checked.error.contains(QLatin1String(c.said))) << checked.error.toStdString();
        EXPECT_FALSE(checked.error.contains("unreadable")) << checked.error.toStdString();
    }
}

TEST_F(BlockDownloadTest, CutConnectionGoesOnAtTheFileAndByteItReached)
{
    const std::vector<container::FileRecord> files = nonEmptyFiles();
    // Bytes from the first file's start to 1000 bytes into the third. With files[0] at 100 and
    // files[2] at 500,000, the cut comes after 500,900 bytes, and the next request begins at 100 +
    // 500,900 = 501,000, which is files[2].offset + 1000.
    const uint64_t cutAt = files[2].offset - files[0].offset + 1000;
    serveWithFaults(
        QStringLiteral(R"({"mode": "cut", "after": %1, "skip": 2, "times": 1})").arg(cutAt).toUtf8());
    ASSERT_EQ(run(), 1) << detail().toStdString();
    EXPECT_EQ(installed(), clientTree());
    const ByteRange whole = rangeOf(files.front(), files.back());
    const ByteRange rest{files[2].offset + 1000, whole.last};
    EXPECT_EQ(dataAskedSince(0), (std::vector{whole, rest}));
}

TEST_F(BlockDownloadTest, DamagedFileInTheContainerIsTriedThreeTimesFromItsStart)
{
    const std::vector<container::FileRecord> files = nonEmptyFiles();
    // This local copy of the container's bytes hides the fixture's served folder.
    QByteArray served = ReadBytes(containerPath());
    // Record offsets index the container file directly here; the flipped byte lies in the middle
    // of the third non-empty file.
    const auto at = static_cast<qsizetype>(files[2].offset + files[2].size / 2);
    served[at] = static_cast<char>(served[at] ^ 1);
    WriteBytes(containerPath(), served);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(detail(), QStringLiteral("2002"));
    const ByteRange whole = rangeOf(files.front(), files.back());
    const ByteRange fromDamaged{files[2].offset, whole.last};
    // The first request covers everything; each of the two retries restarts at the damaged file,
    // three attempts in all before 2002.
    EXPECT_EQ(dataAskedSince(0), (std::vector{whole, fromDamaged, fromDamaged}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ReadBytes(install.filePath(files[i].localPath())), clientTree().at(files[i].localPath()))
            << "files before the damaged one are in place";
    }
}

TEST_F(BlockDownloadTest, ServerThatIgnoresTheRangeOfFilesIs14004)
{
    // The data request, the third, is answered with the whole file instead of the range asked for.
    serveWithFaults(R"({"mode": "ignore_range", "skip": 2})");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(detail(), QStringLiteral("14004"));
    EXPECT_EQ(dataAskedSince(0).size(), 3u) << "three attempts";
    // A file is written only once its own bytes came, so none exists after the refused answers.
    for (const container::FileRecord& file : nonEmptyFiles())
        EXPECT_FALSE(QFile::exists(install.filePath(file.localPath()))) << file.localPath().toStdString();
}

TEST_F(BlockDownloadTest, BadContainersStopWithTheirCodeAndWriteNothing)
{
    struct Case {
        const char* name;
        QByteArray container;
        uint32_t code;
        // Ranged requests made before the stop: 1 when the header alone already fails, 2 when the
        // manifest is read too.
        int requests;
    };
    QByteArray badCrc = craftContainer({{"", "a.txt", "abc"}});
    // Byte 20 lies inside the manifest, so the CRC stored in the header no longer matches.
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
        // Cleared so that ErrorCode and Last speak of this case's run only.
        progress.Clear();
        EXPECT_EQ(run(), 0) << c.name;
        EXPECT_EQ(progress.ErrorCode(), 405) << c.name;
        EXPECT_EQ(detail(), QString::number(c.code)) << c.name;
        EXPECT_EQ(rangedRequests() - before, c.requests) << c.name;
        EXPECT_TRUE(installed().empty()) << c.name;
    }
    EXPECT_FALSE(QFile::exists(served.filePath("evil.txt")));
    // No crafted path led a file out of the served or install folder.
    EXPECT_FALSE(QFile::exists(QDir(install.path()).absoluteFilePath("../evil.txt")));
}

TEST_F(BlockDownloadTest, EmptyFolderNamePutsTheFileInTheInstallFolder)
{
    // A backslash in a folder name becomes a separator, so "a\\b" installs under a/b.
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
    // Without the container locations, a ranged request gets the whole file, which the job refuses
    // as 14004.
    NginxServer plain(served.path()); // serves the file but knows nothing of the query
    RequiredData config;
    // Only the root URL and file name are set; the other fields keep their defaults, so the
    // container sits directly under the root.
    config.rootUrl = plain.hostSetting();
    config.downloadFile = QStringLiteral("c.vsoc");
    RecordingStream progress;
    CBCAD job(&progress, config, install.path());
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(progress.Last(JOB_FAILED).errorDetail.In(LANG_ENGLISH), QStringLiteral("14004"));
}

} // namespace
