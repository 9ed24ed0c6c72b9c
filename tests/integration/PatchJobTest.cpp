/*
 * Integration tests that drive the CPatch job against local HTTP servers. One is an nginx serving
 * the temporary `served` folder; the others are fault servers that stall, cut or fail chosen
 * requests, or an HTTPS site. The fixture builds patches between consecutive versions of a small
 * synthetic game with BuildPatch. It writes the server's version announcement and installs a
 * version, with its version.dat, into the temporary `install` folder. Each test runs the job with
 * a RecordingStream that keeps its events and error code, then checks the game files, version.dat,
 * leftover patch files, the server's request log and the shared test log.
 */
#include "ArchiveSealer.h"
#include "HttpsSite.h"
#include "LocalServers.h"
#include "RecordingStream.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/CurlSession.h"
#include "launcher/patch/PatchCodec.h"
#include "launcher/work/EmbeddedResources.h"
#include "launcher/work/Patch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Version n of a small game: a binary, archives that change, files that come and go.
Tree gameVersion(int n)
{
    // Version 1 is a 30000-byte random binary (seed 1) and a readme "v1"; each later version
    // builds on the one before, so gameVersion(3) carries every change made for 2 and 3.
    Tree t{{"bin/Game", RandomBytes(30000, 1)}, {"data/readme.txt", "v1"}};
    for (int v = 2; v <= n; ++v) {
        // Each version sets one more byte of the binary: for v = 3 the byte at offset 103 becomes
        // 'A' + 3 = 'D', and byte 102 keeps the 'C' set for version 2, so every patch changes the
        // binary.
        t["bin/Game"][100 + v] = static_cast<char>('A' + v);
        t[QStringLiteral("data/added%1.txt").arg(v)] = QByteArray::number(v);
        t["data/readme.txt"] = "v" + QByteArray::number(v);
    }
    // From version 3 on, added2.txt is gone again, so the patch to version 3 deletes a file as
    // well as adding added3.txt.
    if (n >= 3)
        t.erase("data/added2.txt");
    return t;
}

class PatchJobTest : public ::testing::Test {
protected:
    // The log is opened once for the suite, so TestLogText grows across tests; tests that check it
    // take its size before a run and search only what follows.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // The tests that exhaust a transfer's retries pause briefly between them.
        HttpTimeouts quick;
        quick.retrySpan = std::chrono::milliseconds(300);
        SetHttpTimeouts(quick);
        // The paths below match where publish and announceText write under `served`: patches at
        // Client/patch/N.JRP and the announcement at Client/patch.dat.
        config.rootUrl = nginx.hostSetting();
        config.subUrl = QStringLiteral("/Client");
        config.patchRootUrl = QStringLiteral("/patch");
        config.patchVersion = QStringLiteral("patch.dat");
    }
    // Publishes patches from..to (each from the previous version) and announces `announced`.
    void publish(int from, int to, int announced)
    {
        // Patch v is built from gameVersion(v - 1) to gameVersion(v), so publish(2, 3, 3) writes
        // 2.JRP (1 to 2) and 3.JRP (2 to 3) and announces 3. An ASSERT failing here leaves only
        // this helper, not the test.
        for (int v = from; v <= to; ++v) {
            QTemporaryDir a, b;
            WriteTree(a.path(), gameVersion(v - 1));
            WriteTree(b.path(), gameVersion(v));
            PatchBuildOptions options;
            options.level = 1;
            ASSERT_TRUE(BuildPatch(a.path(), b.path(),
                                   served.filePath(QStringLiteral("Client/patch/%1.JRP").arg(v)), options)
                            .ok);
        }
        announce(announced);
    }
    void announce(int version) { announceText(QString::number(version)); }
    void announceText(const QString& firstLine)
    {
        // The announcement is UTF-16LE text with the byte-order mark FF FE and a CRLF-ended line:
        // announce(3) writes the eight bytes FF FE 33 00 0D 00 0A 00.
        QByteArray bytes("\xFF\xFE", 2);
        bytes += QStringEncoder(QStringEncoder::Utf16LE)(firstLine + "\r\n");
        WriteBytes(served.filePath("Client/patch.dat"), bytes);
    }
    // The repair mark tests check for is version.dat removed and config.filecheck present, both
    // together.
    bool markedForRepair() const
    {
        return !QFile::exists(install.filePath("version.dat")) &&
               QFile::exists(install.filePath("config.filecheck"));
    }
    void install_(int version)
    {
        WriteTree(install.path(), gameVersion(version));
        WriteBytes(install.filePath("version.dat"), QByteArray::number(version) + "\n");
    }
    Tree gameFiles() const
    {
        // Files the launcher writes itself and the bin/ and data/ entries are dropped, so that a
        // finished install compares equal to gameVersion(n); downloaded .JRP files are not
        // dropped.
        Tree t = ReadTree(install.path());
        for (const char* own : {"version.dat", "FontLicense.txt", "DefaultService.ini", "bin/", "data/"})
            t.erase(own);
        return t;
    }
    int run(bool archiveCheck = false)
    {
        // Every run shares `progress`, so events and the error code pile up across runs in one
        // test unless progress.Clear() is called first, as the loop tests do.
        CPatch patch(&progress, config, install.path(), archiveCheck);
        return patch.Run();
    }
    // The next start of the launcher: a job of its own with a record of its own.
    int runAgain(bool archiveCheck = false) const
    {
        // A fresh stream means a cancel requested on `progress`, and its `then` callback, play no
        // part in this run; it must end without an error code.
        RecordingStream next;
        CPatch patch(&next, config, install.path(), archiveCheck);
        const int result = patch.Run();
        EXPECT_EQ(next.ErrorCode(), 0);
        return result;
    }
    QTemporaryDir served;
    QTemporaryDir install;
    // Declared after `served`, so the temporary folder exists when the server is built with its
    // path.
    NginxServer nginx{served.path()};
    RequiredData config; // the server's Config.ini as the run read it
    RecordingStream progress;
};

TEST_F(PatchJobTest, PatchesVersionByVersionToTheAnnouncedOne)
{
    install_(1);
    publish(2, 3, 3);
    // Run returns 1 when the job succeeds and 0 when it fails, with one exception tested below:
    // code 610 still returns 1.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(gameFiles(), gameVersion(3));
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("3\n"));
    // The downloaded patch files and the announcement are not left in the install folder once
    // applied.
    EXPECT_FALSE(QFile::exists(install.filePath("2.JRP")));
    EXPECT_FALSE(QFile::exists(install.filePath("3.JRP")));
    EXPECT_FALSE(QFile::exists(install.filePath("patch.dat")));
    EXPECT_EQ(ReadBytes(install.filePath("FontLicense.txt")), FontLicenseText());
    EXPECT_EQ(FontLicenseText().size(), 4816);
    ASSERT_TRUE(progress.HasFinished(WORK_PATCH));
    EXPECT_EQ(progress.Last(JOB_STARTED, WORK_PATCH).pageEvent, PAGE_EVENT_INSTALLED);
    // What is done counts the patch files fetched and applied, the one fetched ahead included: it never
    // goes back and ends at the job's total.
    const JobEvent end = progress.Last(JOB_FINISHED, WORK_PATCH);
    EXPECT_GT(end.total, 0u);
    EXPECT_EQ(end.done, end.total);
    // Checks every recorded event in order, whatever its kind, so `done` never falls between any
    // two events of the run.
    uint64_t done = 0;
    for (const JobEvent& event : progress.Events()) {
        EXPECT_GE(event.done, done);
        done = event.done;
    }
    EXPECT_GT(end.networkBytes, 0u);
}

TEST_F(PatchJobTest, NothingNewRewritesTheVersionAndEnds)
{
    // Local version 3 against an announced 2: nothing is fetched, and version.dat must keep its
    // exact bytes, the text after the number included.
    install_(3);
    WriteBytes(install.filePath("version.dat"), "3\nxyz");
    announce(2);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("3\nxyz")) << "rewritten in place";
    EXPECT_TRUE(progress.HasFinished(WORK_PATCH));
    EXPECT_EQ(progress.ErrorCode(), 0);
}

TEST_F(PatchJobTest, MissingVersionFileFailsBeforeAnyDownload)
{
    // Nothing is installed, so there is no version.dat: code 601 is the only event, and nginx sees
    // no request at all.
    announce(3);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 601);
    EXPECT_EQ(progress.Events().size(), 1u) << "the job fails before it starts";
    EXPECT_TRUE(nginx.accessLog().isEmpty());
}

TEST_F(PatchJobTest, EmptyPatchOnTheServerIsSkipped)
{
    install_(1);
    publish(2, 2, 4);
    // Version 3 has no patch of its own; 4.JRP brings version 2 to what version 3 was.
    WriteBytes(served.filePath("Client/patch/3.JRP"), {});
    // 2.JRP is set aside so the next publish, which writes only 3.JRP, can be renamed without
    // clashing.
    QFile::rename(served.filePath("Client/patch/2.JRP"), served.filePath("Client/patch/keep.JRP"));
    publish(3, 3, 4);
    // The 2-to-3 patch is served as 4.JRP; publish overwrote the empty 3.JRP written above, so it
    // is written empty again below. Served now: 2.JRP (1 to 2), an empty 3.JRP, and 4.JRP (2 to
    // 3), ending at gameVersion(3) with version.dat "4".
    QFile::rename(served.filePath("Client/patch/3.JRP"), served.filePath("Client/patch/4.JRP"));
    QFile::rename(served.filePath("Client/patch/keep.JRP"), served.filePath("Client/patch/2.JRP"));
    WriteBytes(served.filePath("Client/patch/3.JRP"), {});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(gameFiles(), gameVersion(3));
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("4\n"));
}

TEST_F(PatchJobTest, FailedThirdOfFivePatchesMarksTheGameForRepair)
{
    install_(1);
    // Five patches, 2 to 6; the corrupted 4.JRP is the third, so 2.JRP and 3.JRP are applied
    // before the job fails with 615.
    publish(2, 6, 6);
    WriteBytes(served.filePath("Client/patch/4.JRP"), "not a patch at all");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 615);
    EXPECT_FALSE(QFile::exists(install.filePath("version.dat")));
    EXPECT_TRUE(QFile::exists(install.filePath("config.filecheck")));
    const QString log = nginx.accessLog();
    // A HEAD answered 200 for 5.JRP and 6.JRP shows that the size of every patch is asked before
    // any is applied.
    for (const char* later : {"5.JRP", "6.JRP"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("HEAD /Client/patch/%1 HTTP/1.1\" 200").arg(later)))
            << "its size was asked while listing";
        EXPECT_FALSE(QFile::exists(install.filePath(later))) << later << " is not left behind";
    }
    // The fourth may have been fetched ahead while the third was applied; nothing after it is.
    EXPECT_FALSE(log.contains(QStringLiteral("GET /Client/patch/6.JRP HTTP/1.1\" 206")));
}

// Closing the launcher during an apply is an interruption, not damage: the installed version and the
// patch file stay, no repair is asked for, and the next start finishes the same patches.
TEST_F(PatchJobTest, ApplyStoppedByClosingIsFinishedByTheNextStart)
{
    install_(1);
    publish(2, 3, 3);
    // Stopped when the apply of 2.JRP begins its second game file, the first one done (3.JRP is being
    // fetched ahead).
    QString firstGameFile;
    // Skips events of other jobs, events without an item and .JRP downloads. It remembers the
    // first game file named and asks to stop at the first event naming another one.
    progress.then = [this, &firstGameFile](const JobEvent& event) {
        if (event.kind != WORK_PATCH || event.item.isEmpty() || event.item.endsWith(QLatin1String(".JRP")))
            return;
        if (firstGameFile.isEmpty())
            firstGameFile = event.item;
        else if (event.item != firstGameFile)
            progress.RequestCancel();
    };
    const qsizetype logBefore = TestLogText().size();
    EXPECT_EQ(run(), 0);
    // Not 615: a stop is not taken for a damaged patch.
    EXPECT_NE(progress.ErrorCode(), 615);
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n"));
    EXPECT_FALSE(QFile::exists(install.filePath("config.filecheck")));
    EXPECT_TRUE(QFile::exists(install.filePath("2.JRP"))) << "kept for the next start";
    Tree midway = gameFiles();
    // gameFiles keeps downloaded .JRP files, so they are dropped before comparing with a version.
    for (const QString& patch : QDir(install.path()).entryList({"*.JRP*"}, QDir::Files))
        midway.erase(patch);
    EXPECT_NE(midway, gameVersion(1)) << "the apply had begun";
    EXPECT_NE(midway, gameVersion(2)) << "and was stopped before its end";
    EXPECT_TRUE(TestLogText().mid(logBefore).contains(
        "patch file(2.JRP) was stopped before its end; the next start applies it again."));

    // The second start applies 2.JRP again over the partly changed files, then 3.JRP.
    ASSERT_EQ(runAgain(), 1);
    EXPECT_EQ(gameFiles(), gameVersion(3));
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("3\n"));
    EXPECT_TRUE(QDir(install.path()).entryList({"*.JRP*"}, QDir::Files).isEmpty());
}

// The same for the archive check after the patches: stopped, it is no failed check.
TEST_F(PatchJobTest, ArchiveCheckStoppedByClosingIsNoDamage)
{
    install_(1);
    // Names come out as JRD00000.JRC, JRD00001.JRC and JRD00002.JRC (five digits, zero-padded);
    // each is four zero bytes and 5000 random bytes, then sealed.
    for (int i = 0; i < 3; ++i)
        WriteBytes(install.filePath(QStringLiteral("Jrc/JRD%1.JRC").arg(i, 5, 10, QLatin1Char('0'))),
                   QByteArray(4, '\0') + RandomBytes(5000, 7 + i));
    ASSERT_TRUE(SealArchives(install.filePath("Jrc")).ok);
    // Announced equals local, so no patch is fetched and the job goes straight to the archive
    // check asked for by run(true).
    announce(1);
    progress.then = [this](const JobEvent& event) {
        if (event.kind == WORK_FILECHECK)
            progress.RequestCancel();
    };
    EXPECT_EQ(run(true), 0);
    // 611 is the code a failed archive check gives, as the damaged-archive test shows.
    EXPECT_NE(progress.ErrorCode(), 611);
    EXPECT_FALSE(markedForRepair());
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n"));
    EXPECT_TRUE(TestLogText().contains("StartIntegrity mode was stopped before its end"));
    EXPECT_EQ(runAgain(true), 1);
}

TEST_F(PatchJobTest, NextPatchIsFetchedAheadAndFetchedAgainWhenThatFailed)
{
    install_(1);
    // Patches 2 to 4 are published, so 3.JRP is the one fetched ahead while 2.JRP is applied.
    publish(2, 4, 4);
    FaultServer faults(served.path());
    ASSERT_TRUE(faults.isRunning());
    // The size query passes; the transfer of 3.JRP that starts while 2.JRP is applied fails.
    faults.setRules(R"({"/Client/patch/3.JRP": {"mode": "status", "code": 500, "skip": 1, "times": 1}})");
    config.rootUrl = faults.hostSetting();
    ASSERT_EQ(run(), 1) << progress.ErrorCode();
    EXPECT_EQ(gameFiles(), gameVersion(4));
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("4\n"));
    // Two range requests for 3.JRP: the one fetched ahead that got the 500, and its fetch again
    // after 2.JRP.
    EXPECT_EQ(faults.requests().filter("/Client/patch/3.JRP bytes=").size(), 2) << "ahead (failed), again";
    for (const char* patch : {"2.JRP", "3.JRP", "4.JRP"})
        EXPECT_FALSE(QFile::exists(install.filePath(patch))) << patch;
}

TEST_F(PatchJobTest, PartlyDownloadedPatchContinuesFromItsByteOnTheNextRun)
{
    install_(1);
    Tree next = gameVersion(1);
    // 300000 random bytes make a patch larger than the 200000 bytes the first run holds.
    next["data/movie.bin"] = RandomBytes(300000, 9); // a patch large enough to be cut
    {
        QTemporaryDir a, b;
        WriteTree(a.path(), gameVersion(1));
        WriteTree(b.path(), next);
        PatchBuildOptions options;
        options.level = 1;
        ASSERT_TRUE(BuildPatch(a.path(), b.path(), served.filePath("Client/patch/2.JRP"), options).ok);
    }
    announce(2);
    FaultServer faults(served.path());
    ASSERT_TRUE(faults.isRunning());
    config.rootUrl = faults.hostSetting();
    // Every attempt of the first run is cut after 50,000 bytes: it ends with the first 200,000 held.
    faults.setRules(R"({"/Client/patch/2.JRP": {"mode": "cut", "after": 50000, "times": 4}})");
    EXPECT_EQ(run(), 0);
    // After four cut attempts the transfer's retries are used up and the job fails with 605.
    EXPECT_EQ(progress.ErrorCode(), 605);
    // The partial download stays under its own name for the next run to continue.
    ASSERT_EQ(QFileInfo(install.filePath("2.JRP")).size(), 200000);
    EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n"));

    // The request log is emptied so that only the second run's transfers are counted.
    QFile::remove(served.filePath(".requests.log"));
    faults.setRules("{}");
    progress.Clear();
    ASSERT_EQ(run(), 1) << progress.ErrorCode();
    EXPECT_EQ(gameFiles(), next);
    const QStringList transfers = faults.requests().filter("GET /Client/patch/2.JRP");
    ASSERT_EQ(transfers.size(), 1);
    // The single transfer asks for bytes from 200000 to the last byte (size - 1), so nothing held
    // is fetched twice.
    EXPECT_TRUE(transfers[0].endsWith(
        QStringLiteral("bytes=200000-%1").arg(QFileInfo(served.filePath("Client/patch/2.JRP")).size() - 1)))
        << transfers[0].toStdString();
    EXPECT_FALSE(QFile::exists(install.filePath("2.JRP")));
    // The .resume file kept beside a partial download is removed too.
    EXPECT_FALSE(QFile::exists(install.filePath("2.JRP.resume")));
}

TEST_F(PatchJobTest, DamagedArchiveFailsTheCheckWhenAsked)
{
    install_(1);
    WriteBytes(install.filePath("Jrc/JRD00000.JRC"), QByteArray(4, '\0') + RandomBytes(5000, 7));
    ASSERT_TRUE(SealArchives(install.filePath("Jrc")).ok);
    QByteArray archive = ReadBytes(install.filePath("Jrc/JRD00000.JRC"));
    // One bit of byte 2000 is flipped after sealing. The check removes the damaged archive and
    // marks the game for repair.
    archive[2000] = static_cast<char>(archive[2000] ^ 0x10);
    WriteBytes(install.filePath("Jrc/JRD00000.JRC"), archive);
    announce(1);
    EXPECT_EQ(run(true), 0);
    EXPECT_EQ(progress.ErrorCode(), 611);
    EXPECT_FALSE(QFile::exists(install.filePath("Jrc/JRD00000.JRC")));
    EXPECT_TRUE(markedForRepair()) << "the next start restores the archive";
    EXPECT_EQ(progress.Last(JOB_STARTED, WORK_FILECHECK).kind, WORK_FILECHECK);
}

TEST_F(PatchJobTest, UnexpectedErrorEndsWithCode610ButReturnsOne)
{
    install_(1);
    publish(2, 2, 2);
    // A folder named 2.JRP takes the download's place. The job ends with 610 and the patch job
    // never reports finishing, yet Run returns 1.
    QDir().mkpath(install.filePath("2.JRP/blocker")); // the patch cannot be downloaded to its place
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(progress.ErrorCode(), 610);
    EXPECT_FALSE(progress.HasFinished(WORK_PATCH));
}

TEST_F(PatchJobTest, ServerVersionFileMissingIs602)
{
    // No announcement is published, so the job fails with 602.
    install_(1);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 602);
}

TEST_F(PatchJobTest, ServerVersionFarAheadIsRefusedWithoutAskingForPatches)
{
    install_(1);
    struct Case {
        const char* announced;
        bool listed; // within reach: the list is built and ends at the first missing patch
    };
    // Against local version 1, 100001 is still listed but 100002 is refused. So are -1, the int32
    // maximum and 99999999999, which is beyond any 32-bit integer.
    const Case cases[] = {
        {"2147483647", false}, {"-1", false}, {"99999999999", false}, {"100002", false}, {"100001", true}};
    for (const Case& c : cases) {
        progress.Clear();
        const qsizetype logBefore = TestLogText().size();
        const qsizetype accessBefore = nginx.accessLog().size();
        announceText(QString::fromLatin1(c.announced));
        EXPECT_EQ(run(), 0) << c.announced;
        EXPECT_EQ(progress.ErrorCode(), 603) << c.announced;
        const QString log = TestLogText().mid(logBefore);
        // Counts requests naming a patch since this case began: one HEAD for 2.JRP when the list
        // is built, none when refused.
        const int patchRequests = static_cast<int>(nginx.accessLog().mid(accessBefore).count(".JRP"));
        if (c.listed) {
            // No patch is published, so listing stops at the first, 2.JRP, with code 603.
            EXPECT_TRUE(log.contains("patch file(2.JRP) get size error.")) << log.toStdString();
            EXPECT_EQ(patchRequests, 1) << c.announced;
        } else {
            EXPECT_TRUE(log.contains("versions ahead of the local version 1")) << log.toStdString();
            EXPECT_EQ(patchRequests, 0) << c.announced;
        }
        EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n")) << c.announced;
    }
}

// Closing the launcher while the server leaves a patch's size query unanswered ends the job there: the
// query is not waited out (the server would hold it for a minute, the transfer for two), asked again or
// taken for a missing patch, and the job goes no further.
TEST_F(PatchJobTest, StopEndsTheJobDuringASizeQuery)
{
    // The stall limit is raised to two minutes, so an unanswered query cannot end on its own
    // before the 30-second bound checked below.
    HttpTimeouts patient = CurrentHttpTimeouts();
    patient.stall = std::chrono::minutes(2);
    SetHttpTimeouts(patient);
    struct Case {
        const char* name;
        const char* unanswered; // the patch whose size the server does not give
        bool directOffered;
    };
    // With no direct patch the first query is for 2.JRP. With directPatches[3] = {1} the job asks
    // first for 1-3.JRP, the direct patch from 1 to 3.
    for (const Case& c : {Case{"a version patch", "2.JRP", false}, Case{"a direct patch", "1-3.JRP", true}}) {
        install_(1);
        publish(2, 3, 3);
        FaultServer faults(served.path());
        ASSERT_TRUE(faults.isRunning());
        const QString path = QStringLiteral("/Client/patch/%1").arg(c.unanswered);
        faults.setRules(QStringLiteral(R"({"%1": {"mode": "stall", "seconds": 60, "before_headers": true}})")
                            .arg(path)
                            .toUtf8());
        config.rootUrl = faults.hostSetting();
        // `config` lives across cases, so the direct patch list is reset for each one.
        config.directPatches.clear();
        if (c.directOffered)
            config.directPatches[3] = {1};
        RecordingStream stopped;
        QElapsedTimer sinceStop;
        // Waits up to 30 seconds for the stalled query to arrive, then 200 ms more so it is in
        // flight. The clock starts just before the stop is requested.
        std::thread closer([&] {
            QDeadlineTimer deadline(30000);
            while (faults.requests().filter(path).isEmpty() && !deadline.hasExpired())
                QThread::msleep(20);
            QThread::msleep(200);
            sinceStop.start();
            stopped.RequestCancel();
        });
        CPatch patch(&stopped, config, install.path());
        EXPECT_EQ(patch.Run(), 0) << c.name;
        closer.join();
        EXPECT_LT(sinceStop.elapsed(), 30000) << c.name << ": the unanswered query was waited out";
        // Exactly one request for the stalled path: the stop neither retries it nor asks again.
        EXPECT_EQ(faults.requests().filter(path).size(), 1) << c.name << ": no request after the stop";
        // Neither a missing patch (a query cut short) nor a failed download (the walk going on after it).
        EXPECT_EQ(stopped.ErrorCode(), 0) << c.name;
        EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n")) << c.name;
    }
}

TEST_F(PatchJobTest, MissingPatchIsAFailedSizeQueryWhateverTheServersErrorPage)
{
    install_(1);
    publish(2, 3, 4);                // 4.JRP is announced but missing
    // nginx answers a missing file with a 404 page; this server's 404 has none, and both must give
    // 603.
    FaultServer bare(served.path()); // its 404 has no body
    ASSERT_TRUE(bare.isRunning());
    for (const QString& host : {nginx.hostSetting(), bare.hostSetting()}) {
        config.rootUrl = host;
        progress.Clear();
        EXPECT_EQ(run(), 0) << host.toStdString();
        EXPECT_EQ(progress.ErrorCode(), 603) << host.toStdString();
        EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n")) << "nothing applied";
    }
    EXPECT_TRUE(TestLogText().contains("patch file(4.JRP) get size error."));
}

TEST_F(PatchJobTest, ServerVersionFileWithoutANumberIs603)
{
    install_(1);
    struct Case {
        QByteArray bytes;
        const char* holds;
    };
    // "2\n" without the byte-order mark is no version number either. With the empty file, the mark
    // followed by "x", and gzip bytes, each case must give 603 and a failure cause describing what
    // the file holds.
    const Case cases[] = {
        {QByteArray("2\n"), "text"},
        {QByteArray(), "empty"},
        {QByteArray("\xFF\xFE", 2) + "x\0\n\0", "text"},
        {QByteArray::fromHex("1f8b0800000000000003") + RandomBytes(5000, 4), "gzip-compressed data"}};
    for (const Case& c : cases) {
        progress.Clear();
        const qsizetype logBefore = TestLogText().size();
        WriteBytes(served.filePath("Client/patch.dat"), c.bytes);
        EXPECT_EQ(run(), 0) << c.holds;
        EXPECT_EQ(progress.ErrorCode(), 603) << c.holds;
        EXPECT_TRUE(TestLogText().mid(logBefore).contains("no version number in patch.dat"));
        EXPECT_EQ(LastFailureCause(),
                  QStringLiteral("http://%1/Client/patch.dat holds no version number; it holds %2")
                      .arg(nginx.hostSetting(), QLatin1String(c.holds)));
    }
}

TEST_F(PatchJobTest, NegativeLocalVersionIsUnreadableAndMarksTheGameForRepair)
{
    install_(1);
    // A negative local version counts as unreadable: 601, the repair mark, and no request to the
    // server.
    WriteBytes(install.filePath("version.dat"), "-5\n");
    announce(1);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(progress.ErrorCode(), 601);
    EXPECT_TRUE(markedForRepair());
    EXPECT_TRUE(nginx.accessLog().isEmpty());
}

// Patches come only from an https site the launcher trusts under the name it was asked for: otherwise the
// job stops before it fetches anything, the log says why, and the game stays as it was.
TEST_F(PatchJobTest, PatchesOverHttpsOnlyFromATrustedSiteOfItsOwnName)
{
    HttpsSite site(served.path());
    ASSERT_TRUE(site.isRunning()) << site.nginx.errorText().toStdString();
    publish(2, 3, 3);
    // Each case names a host, whether the publisher's CA is trusted and the expected cause; a null
    // cause means the patches must install.
    for (const TlsCase& c : kTlsCases) {
        // The install folder is rebuilt for each case, since a case that succeeds leaves version 3
        // behind.
        QDir(install.path()).removeRecursively();
        QDir().mkpath(install.path());
        install_(1);
        progress.Clear();
        // The publisher's CA file is set as an extra trust root for the cases that trust it,
        // cleared for the others.
        ASSERT_TRUE(SetHttpExtraCaFile(c.trustPublisher ? site.publisher.ca : QString())) << c.name;
        const QString host = site.hostSetting(c.host);
        config.rootUrl = host;
        ClearFailureCause();
        const qsizetype logBefore = TestLogText().size();
        const int result = run();
        const QString log = TestLogText().mid(logBefore);
        if (!c.cause) {
            EXPECT_EQ(result, 1) << c.name << ": error " << progress.ErrorCode();
            EXPECT_EQ(gameFiles(), gameVersion(3)) << c.name;
            EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("3\n")) << c.name;
            EXPECT_FALSE(log.contains("secure connection")) << log.toStdString();
            continue;
        }
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(progress.ErrorCode(), 602) << c.name;
        EXPECT_TRUE(
            log.contains(QStringLiteral("secure connection to %1/Client/patch.dat failed: ").arg(host)) &&
            log.contains(QLatin1String(c.cause)))
            << c.name << "\n"
            << log.toStdString();
        EXPECT_TRUE(LastFailureCause().contains(QLatin1String(c.cause)))
            << c.name << ": " << LastFailureCause().toStdString();
        EXPECT_EQ(gameFiles(), gameVersion(1)) << c.name;
        EXPECT_EQ(ReadBytes(install.filePath("version.dat")), QByteArray("1\n")) << c.name;
        // A refused connection fails with 602 and is not taken for a damaged game, so no repair is
        // marked and no patch file is left.
        EXPECT_FALSE(QFile::exists(install.filePath("config.filecheck"))) << c.name << ": not a damaged game";
        EXPECT_TRUE(QDir(install.path()).entryList({"*.JRP*"}, QDir::Files).isEmpty()) << c.name;
    }
    // The extra CA file is cleared once every case has run.
    SetHttpExtraCaFile(QString());
}

} // namespace
