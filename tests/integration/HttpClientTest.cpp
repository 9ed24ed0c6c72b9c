/*
 * Tests the launcher's HTTP client (whole downloads, resumed downloads, size queries, text fetches
 * and container ranges) against a real nginx, a fault server whose misbehaviour is set per path by
 * JSON rules, and a server that accepts connections and never answers. Each test starts its own
 * server on the fixture's served folder, calls the client, then checks the return code, the file
 * left on disk, the failure cause and the requests the server logged. Results follow one scheme
 * throughout: 0 for success, 1 for a wrong status or a transfer that gave up, and named
 * HTTP_ERROR_ or RANGED_ codes for particular faults.
 */
#include "launcher/net/HttpClient.h"
#include "LocalServers.h"
#include "SilentServer.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/RangedGet.h"
#include "launcher/net/TransferObserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Each test gets a new fixture object, so both temporary folders and the timeouts set in SetUp
// start fresh; served is the root the servers publish, local is where downloads land.
class HttpClientTest : public ::testing::Test {
protected:
    // The log is opened once for the suite; tests later search it through TestLogText for the line
    // a wrong status writes.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // Every test finds the payload at data/file.bin before it starts any server, so tests that
        // never write it can still download it.
        WriteBytes(served.filePath("data/file.bin"), payload);
        // The retries of the tests that exhaust them pause briefly.
        SetHttpTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(2000),
                         std::chrono::milliseconds(300)});
    }
    QTemporaryDir served;
    QTemporaryDir local;
    // 3 × 1024 × 1024 + 17 = 3,145,745 bytes, so the last byte of a full range is 3,145,744.
    const QByteArray payload = RandomBytes(3 * 1024 * 1024 + 17, 42);
};

// The host setting carries a path prefix of its own; the requested path is appended to it, and
// with size 0 (unknown) the client sends a HEAD first and then a ranged GET.
TEST_F(HttpClientTest, HostWithPathPartRequestsTheCombinedPathAfterAskingTheSize)
{
    // The file sits under the prefix, so only the combined path finds it.
    WriteBytes(served.filePath("vessaria/service/live001/game/config/State.ini"),
               "[CONFIG_SERVER_URL]\r\nURL=\r\n");
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    // The target's folders do not exist yet; the test expects the download to create them.
    const QString target = local.filePath("deep/er/State.ini");
    EXPECT_EQ(DownloadFile(nginx.hostSetting() + "/vessaria/service/live001", "/game/config/State.ini",
                           target, false, 0, nullptr, 0),
              0);
    EXPECT_EQ(ReadBytes(target), QByteArray("[CONFIG_SERVER_URL]\r\nURL=\r\n"));
    // SkipEmptyParts drops the empty entry after the log's final newline, so the count is exactly
    // the requests.
    const QStringList requests = nginx.accessLog().split('\n', Qt::SkipEmptyParts);
    // Exactly two requests: one HEAD for the size and one GET answered 206, so nothing was
    // retried.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(
        requests[0].contains("\"HEAD /vessaria/service/live001/game/config/State.ini HTTP/1.1\" 200"));
    EXPECT_TRUE(requests[1].contains("\"GET /vessaria/service/live001/game/config/State.ini HTTP/1.1\" 206"));
}

TEST_F(HttpClientTest, DownloadTellsItsObserverWhatIsHeldAndWhatCameOverTheNetwork)
{
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.isRunning());
    // Records the calls; asked whether to stop, it says yes once cancelAfter bytes have arrived.
    struct Observer : TransferObserver {
        // held is the size of the local file so far, size the expected total, and received the
        // bytes this call brought over the network; receivedSum adds the last of these up.
        void TransferProgress(uint64_t held, uint64_t size, uint64_t received) override
        {
            ++calls;
            EXPECT_GE(held, lastHeld) << "held bytes never go back";
            lastHeld = held;
            total = size;
            receivedSum += received;
        }
        // With the default cancelAfter of UINT64_MAX this never cancels; with 1 it cancels as soon
        // as any byte has arrived.
        bool TransferCancelled() const override { return receivedSum >= cancelAfter; }
        int calls = 0;
        uint64_t lastHeld = 0;
        uint64_t total = 0;
        uint64_t receivedSum = 0;
        uint64_t cancelAfter = UINT64_MAX;
    };
    const QString target = local.filePath("file.bin");
    Observer whole;
    // The size is passed in as known, so the observer's total must equal it.
    ASSERT_EQ(DownloadFile(nginx.hostSetting(), "/data/file.bin", target, false, payload.size(), &whole, 0),
              0);
    EXPECT_EQ(ReadBytes(target), payload);
    EXPECT_EQ(whole.total, static_cast<uint64_t>(payload.size()));
    EXPECT_EQ(whole.lastHeld, static_cast<uint64_t>(payload.size())) << "the last call shows the end";
    EXPECT_EQ(whole.receivedSum, static_cast<uint64_t>(payload.size())) << "every byte came over the network";
    // At least two calls show that progress is reported during the transfer as well as at its end.
    EXPECT_GE(whole.calls, 2);

    // Asked to stop, the transfer ends at its next piece without retrying and keeps what it wrote.
    Observer stopped;
    // One byte is enough to trigger the stop, so the transfer ends long before the 3,145,745 bytes
    // are in.
    stopped.cancelAfter = 1;
    // A stopped transfer does not count as success.
    EXPECT_NE(DownloadFile(nginx.hostSetting(), "/data/file.bin", target, false, payload.size(), &stopped, 0),
              0);
    EXPECT_LT(stopped.lastHeld, static_cast<uint64_t>(payload.size()));
    // The partial file stays, and its size matches the last held value reported, so held never
    // runs ahead of the disk.
    EXPECT_EQ(QFileInfo(target).size(), static_cast<qint64>(stopped.lastHeld));
}

TEST_F(HttpClientTest, EmptyRemoteFileGivesEmptyLocalFile)
{
    // A zero-length file on the server; the download must still create the local file, not skip
    // it.
    WriteBytes(served.filePath("empty.txt"), {});
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.isRunning());
    const QString target = local.filePath("empty.txt");
    EXPECT_EQ(DownloadFile(nginx.hostSetting(), "/empty.txt", target, false, 0, nullptr, 0), 0);
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST_F(HttpClientTest, WrongStatusIsLoggedNotRetriedAndLeavesNoFile)
{
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.isRunning());
    const QString target = local.filePath("missing.bin");
    // A known size of 100 does not hide the 404: the result is 1 and no file is created.
    EXPECT_EQ(DownloadFile(nginx.hostSetting(), "/missing.bin", target, false, 100, nullptr, 0), 1);
    EXPECT_FALSE(QFile::exists(target));
    // The log line is matched exactly as the client writes it, including the CRLF ending.
    EXPECT_TRUE(TestLogText().contains("[MSG] internet errror /missing.bin(404)\r\n"));
    // One GET in the access log proves a wrong status is not retried.
    EXPECT_EQ(nginx.accessLog().count("GET /missing.bin"), 1);
}

// The fault server cuts the body after 100,000 bytes for the first N requests; 3 cuts leave a
// fourth attempt that succeeds, while 4 cuts use up every attempt and give 1.
TEST_F(HttpClientTest, CutConnectionsRestartFromByteZero)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    struct Case {
        int cuts;
        int expected;
    };
    // Both cases expect exactly four ranged requests, so four attempts are the whole budget.
    for (const Case c : {Case{3, 0}, Case{4, 1}}) {
        // Removing the request log makes server.requests() show only this round's requests.
        QFile::remove(served.filePath(".requests.log"));
        server.setRules(
            QStringLiteral("{\"/data/file.bin\": {\"mode\": \"cut\", \"after\": 100000, \"times\": %1}}")
                .arg(c.cuts)
                .toUtf8());
        const QString target = local.filePath("cut.bin");
        EXPECT_EQ(
            DownloadFile(server.hostSetting(), "/data/file.bin", target, false, payload.size(), nullptr, 0),
            c.expected)
            << c.cuts << " cuts";
        const QStringList ranged = server.requests().filter("bytes=");
        EXPECT_EQ(ranged.size(), 4) << c.cuts << " cuts";
        for (const QString& r : ranged)
            EXPECT_TRUE(r.endsWith(QStringLiteral("bytes=0-%1").arg(payload.size() - 1))) << r.toStdString();
        if (c.expected == 0) {
            EXPECT_EQ(ReadBytes(target), payload);
        }
    }
}

TEST_F(HttpClientTest, ServerFaultsEndAsDocumented)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    struct Case {
        const char* name;
        const char* rules;
        uint64_t expectedSize;
        int result;
        bool fileLeft;
    };
    // An expectedSize of 1 stands for the payload's size (see the size line below). When no length
    // header comes, the result depends on whether the caller already knows the size. A server that
    // ignores the range, or sends a zero length for a real file, still counts as success.
    const Case cases[] = {
        {"status 500", R"({"/data/file.bin": {"mode": "status", "code": 500}})", 0, 1, false},
        {"no length, size unknown", R"({"/data/file.bin": {"mode": "no_length"}})", 0,
         HTTP_ERROR_HEADER_NOT_FOUND, false},
        {"no length, size known", R"({"/data/file.bin": {"mode": "no_length"}})", 1, 0, true},
        {"ignored range", R"({"/data/file.bin": {"mode": "ignore_range"}})", 0, 0, true},
        {"content length 0 for a real file", R"({"/data/file.bin": {"mode": "zero_length"}})", 0, 0, true},
    };
    for (const Case& c : cases) {
        server.setRules(c.rules);
        const QString target = local.filePath("fault.bin");
        // The target is removed first so that fileLeft reflects this case only, not a file left by
        // the case before.
        QFile::remove(target);
        const uint64_t size = c.expectedSize == 1 ? payload.size() : c.expectedSize;
        EXPECT_EQ(DownloadFile(server.hostSetting(), "/data/file.bin", target, false, size, nullptr, 0),
                  c.result)
            << c.name;
        EXPECT_EQ(QFile::exists(target), c.fileLeft) << c.name;
        // The zero-length case may leave an empty file, so the content is compared only when bytes
        // were written.
        if (c.result == 0 && QFileInfo(target).size() > 0) {
            EXPECT_EQ(ReadBytes(target), payload) << c.name;
        }
    }
}

// An error status fails the size query with size 0 and the status recorded, whether the error page
// is empty, nginx's own page, or a body sent with a 500.
TEST_F(HttpClientTest, SizeQueryFailsOnAnErrorStatusWhateverTheErrorPage)
{
    WriteBytes(served.filePath("empty.bin"), {});
    FaultServer faults(served.path());
    // Both servers publish the same root: the fault server supplies the bare 404 and the ruled
    // 500, nginx its real pages.
    NginxServer nginx(served.path());
    ASSERT_TRUE(faults.isRunning());
    ASSERT_TRUE(nginx.isRunning());
    faults.setRules(R"({"/broken.bin": {"mode": "status", "code": 500}})");
    struct Case {
        const char* name;
        QString host;
        const char* path;
        int result;
        uint64_t size;
        long status;
    };
    const Case cases[] = {
        {"404 without a body", faults.hostSetting(), "/missing.bin", 1, 0, 404},
        {"404 with nginx's page", nginx.hostSetting(), "/missing.bin", 1, 0, 404},
        {"500 with a body", faults.hostSetting(), "/broken.bin", 1, 0, 500},
        {"a real empty file", nginx.hostSetting(), "/empty.bin", 0, 0, 200},
        {"a real file", nginx.hostSetting(), "/data/file.bin", 0, static_cast<uint64_t>(payload.size()), 200},
    };
    for (const Case& c : cases) {
        const FileSizeResult size = QueryFileSize(c.host, c.path);
        EXPECT_EQ(size.result, c.result) << c.name;
        EXPECT_EQ(size.size, c.size) << c.name;
        EXPECT_EQ(size.status, c.status) << c.name;
    }
}

// When the HEAD is refused with 405 or 501, the size comes from a GET of bytes=0-0. A 404 on the
// HEAD is final, with no second request. In the last case the rule applies to the path with a
// query, so the HEAD's 500 is followed by a GET that fails too.
TEST_F(HttpClientTest, SizeQueryFallsBackToTheFirstByteWhenTheServerRefusesHead)
{
    WriteBytes(served.filePath("empty.bin"), {});
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    const QString range = QStringLiteral("bytes=0-0");
    struct Case {
        const char* name;
        const char* rules;
        const char* path;
        int result;
        uint64_t size;
        // Each entry is the method, a space, and whatever the fault server logged after the path;
        // a HEAD logs nothing there, so it reads "HEAD ".
        QStringList requests; // method and range of each request
    };
    const Case cases[] = {
        {"HEAD answered", "{}", "/data/file.bin", 0, static_cast<uint64_t>(payload.size()), {"HEAD "}},
        {"HEAD refused with 405",
         R"({"/data/file.bin": {"mode": "refuse_head"}})",
         "/data/file.bin",
         0,
         static_cast<uint64_t>(payload.size()),
         {"HEAD ", "GET " + range}},
        {"HEAD refused with 501",
         R"({"/data/file.bin": {"mode": "refuse_head", "code": 501}})",
         "/data/file.bin",
         0,
         static_cast<uint64_t>(payload.size()),
         {"HEAD ", "GET " + range}},
        {"HEAD without a length",
         R"({"/data/file.bin": {"mode": "no_length"}})",
         "/data/file.bin",
         HTTP_ERROR_HEADER_NOT_FOUND,
         0,
         {"HEAD ", "GET " + range}},
        {"an empty file, HEAD refused",
         R"({"/empty.bin": {"mode": "refuse_head"}})",
         "/empty.bin",
         0,
         0,
         {"HEAD ", "GET " + range}},
        {"a missing file is not asked twice", "{}", "/missing.bin", 1, 0, {"HEAD "}},
        {"HEAD refused, then an error status",
         R"({"/data/file.bin?*": {"mode": "status", "code": 500}})",
         "/data/file.bin?x",
         1,
         0,
         {"HEAD ", "GET " + range}},
    };
    for (const Case& c : cases) {
        QFile::remove(served.filePath(".requests.log"));
        server.setRules(c.rules);
        const FileSizeResult size = QueryFileSize(server.hostSetting(), c.path);
        EXPECT_EQ(size.result, c.result) << c.name;
        EXPECT_EQ(size.size, c.size) << c.name;
        QStringList asked;
        for (const QString& request : server.requests())
            asked << request.section(' ', 0, 0) + ' ' + request.section(' ', 2);
        EXPECT_EQ(asked, c.requests) << c.name;
    }
}

// With HEAD refused by nginx itself and the size unknown, the client takes the size from a
// one-byte GET and then fetches the file.
TEST_F(HttpClientTest, DownloadOfUnknownSizeFromAServerWithoutHead)
{
    WriteBytes(served.filePath("data/file.bin"), payload);
    NginxServer nginx(served.path(),
                      [](int) { return QStringLiteral("if ($request_method = HEAD) { return 405; }\n"); });
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    const QString target = local.filePath("file.bin");
    ASSERT_EQ(DownloadFile(nginx.hostSetting(), "/data/file.bin", target, false, 0, nullptr, 0), 0);
    EXPECT_EQ(ReadBytes(target), payload);
    const QStringList requests = nginx.accessLog().split('\n', Qt::SkipEmptyParts);
    // Three requests: the refused HEAD, the one-byte probe, and the download.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(requests[0].contains("\"HEAD /data/file.bin HTTP/1.1\" 405"));
    // "206 1 " is the status followed by a one-byte body, the reply to bytes=0-0.
    EXPECT_TRUE(requests[1].contains("\"GET /data/file.bin HTTP/1.1\" 206 1 "));
    EXPECT_TRUE(requests[2].contains("\"GET /data/file.bin HTTP/1.1\" 206"));
}

// A download cut after 4 x 100,000 bytes leaves them held; the next call goes on from there when the
// server confirms that its file is still the one they came from, and starts over otherwise.
TEST_F(HttpClientTest, ResumedDownloadContinuesOnlyTheSameFile)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    // A different file, 5,000 bytes longer than the payload, so a resumed range cannot match its
    // end.
    const QByteArray republished = RandomBytes(payload.size() + 5000, 43);
    // With resume on, each of the four cut attempts keeps its 100,000 bytes: 4 × 100,000 =
    // 400,000.
    const qint64 held = 400000;
    // "3145744", the last byte index of the payload.
    const QString end = QString::number(payload.size() - 1);
    struct Case {
        const char* name;
        const char* rules;  // for the second call
        bool republish;     // the server's file changes between the calls
        bool recordLost;    // the record beside the held bytes is gone
        bool whole;         // the first call ran to the end
        QStringList ranges; // of the second call's GETs
    };
    // The first case resumes with one GET from 400,000 to the end. A republished file gets one
    // open GET that brings the whole new file. A server that ignores If-Range forces a second GET
    // from 0. A server without validators answers the resume with the whole file. A lost record
    // restarts at 0. A complete file is checked by fetching its last byte only.
    const Case cases[] = {
        {"the same file", "{}", false, false, false, {QStringLiteral("bytes=400000-") + end}},
        {"a republished file is fetched whole", "{}", true, false, false, {"bytes=400000-"}},
        {"a server that ignores If-Range and sends the rest of another file",
         R"({"/data/file.bin": {"mode": "ignore_if_range"}})",
         true,
         false,
         false,
         {"bytes=400000-", "bytes=0-"}},
        {"a server without validators sends the whole file",
         R"({"/data/file.bin": {"mode": "no_validator"}})",
         false,
         false,
         false,
         {"bytes=400000-"}},
        {"no record: from byte 0", "{}", false, true, false, {QStringLiteral("bytes=0-") + end}},
        {"a whole file is confirmed by its last byte",
         "{}",
         false,
         false,
         true,
         {QStringLiteral("bytes=%1-%1").arg(end)}},
    };
    int round = 0;
    for (const Case& c : cases) {
        // The payload is restored each round because an earlier republishing case replaced it.
        WriteBytes(served.filePath("data/file.bin"), payload);
        const QString target = local.filePath(QStringLiteral("resume%1.bin").arg(++round));
        // Cuts apply only to the first call; a whole case sets 0 cuts so the first call completes.
        server.setRules(QStringLiteral("{\"/data/file.bin\": {\"mode\": \"cut\", \"after\": 100000, "
                                       "\"times\": %1, \"round\": %2}}")
                            .arg(c.whole ? 0 : 4)
                            .arg(round)
                            .toUtf8());
        // The fourth argument turns on resume, so the cut attempts continue from the bytes already
        // held.
        const int first = DownloadFile(server.hostSetting(), "/data/file.bin", target, true, 0, nullptr, 0);
        ASSERT_EQ(first, c.whole ? 0 : 1) << c.name;
        ASSERT_EQ(QFileInfo(target).size(), c.whole ? payload.size() : held) << c.name;
        ASSERT_EQ(ReadBytes(target), payload.left(QFileInfo(target).size())) << c.name;
        if (c.republish) {
            WriteBytes(served.filePath("data/file.bin"), republished);
            QFile file(served.filePath("data/file.bin"));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Moving the modification time 60 s ahead keeps it from matching the first file's,
            // even when both writes fall within the same second.
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
        }
        // The .resume file beside the target is the record of where the held bytes came from;
        // without it the held bytes cannot be trusted.
        if (c.recordLost)
            QFile::remove(target + ".resume");
        QFile::remove(served.filePath(".requests.log"));
        // The second call runs under the case's own rules, with no cuts.
        server.setRules(c.rules);
        EXPECT_EQ(DownloadFile(server.hostSetting(), "/data/file.bin", target, true, 0, nullptr, 0), 0)
            << c.name;
        EXPECT_EQ(ReadBytes(target), c.republish ? republished : payload) << c.name;
        QStringList ranges;
        for (const QString& request : server.requests().filter("GET "))
            ranges << request.section(' ', 2);
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.name << ": " << ranges.join(", ").toStdString();
        for (qsizetype i = 0; i < ranges.size(); ++i)
            EXPECT_TRUE(ranges[i].startsWith(c.ranges[i])) << c.name << ": " << ranges[i].toStdString();
        // RemoveDownload must also take away the record, as the next check demands.
        RemoveDownload(target);
        EXPECT_FALSE(QFile::exists(target + ".resume")) << c.name;
    }
}

TEST_F(HttpClientTest, DownloadOfAMissingFileOfUnknownSizeIsAWrongStatusAskedOnce)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    const QString target = local.filePath("missing.bin");
    // A stale local file from earlier is removed when the server answers 404, even with the size
    // unknown.
    WriteBytes(target, "stale");
    EXPECT_EQ(DownloadFile(server.hostSetting(), "/missing.bin", target, false, 0, nullptr, 0), 1);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(TestLogText().contains("[MSG] internet errror /missing.bin(404)\r\n"));
    // A single request shows the 404 to the size query ended the download, with no GET or retry
    // after it.
    EXPECT_EQ(server.requests().filter("/missing.bin").size(), 1) << "a wrong status is not retried";
}

TEST_F(HttpClientTest, StalledServerEndsWithAFailure)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    // The second value (the stall limit) is now 1 s, so each stall below ends well before the
    // server's 30 s.
    SetHttpTimeouts(
        {std::chrono::milliseconds(2000), std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
    // A stall before the headers gives HTTP_ERROR_TIMEOUT, while a stall after the body has begun
    // gives plain 1 with libcurl's "Operation too slow" message in the cause.
    server.setRules(R"({"/data/file.bin": {"mode": "stall", "seconds": 30, "before_headers": true}})");
    EXPECT_EQ(DownloadFile(server.hostSetting(), "/data/file.bin", local.filePath("a"), false, payload.size(),
                           nullptr, 0),
              HTTP_ERROR_TIMEOUT);
    EXPECT_TRUE(LastFailureCause().contains("time-out")) << LastFailureCause().toStdString();
    server.setRules(R"({"/data/file.bin": {"mode": "stall", "seconds": 30}})");
    EXPECT_EQ(DownloadFile(server.hostSetting(), "/data/file.bin", local.filePath("b"), false, payload.size(),
                           nullptr, 0),
              1);
    EXPECT_TRUE(LastFailureCause().contains("time-out: Operation too slow"))
        << LastFailureCause().toStdString();
    // The container's ranges say the same.
    server.setRules(R"({"/data/file.bin?*": {"mode": "stall", "seconds": 30}})");
    RangedGet ranges(server.hostSetting(), 80);
    const int stalled =
        ranges.get("/data/file.bin", 0, 100, [](const char*, size_t, uint64_t) { return true; });
    EXPECT_EQ(stalled, RANGED_TIMED_OUT);
    // The 1 s in the message matches the stall limit set above.
    EXPECT_EQ(RangedGet::Describe(stalled), QStringLiteral("time-out: the server sent nothing for 1 s"));
}

// A server that redirects a request to itself is said to redirect in a loop, whichever request meets it (it
// was "HTTP 302" or "the connection broke off").
TEST_F(HttpClientTest, RedirectLoopIsCalledOne)
{
    NginxServer nginx(served.path(), [](int) {
        return QStringLiteral("    location = /loop.bin { return 302 /loop.bin; }\n");
    });
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    const QString loop = QStringLiteral("the server redirects in a loop");
    // The cause is cleared before each request so that a message from the previous one cannot
    // satisfy the check.
    ClearFailureCause();
    EXPECT_EQ(
        DownloadFile(nginx.hostSetting(), "/loop.bin", local.filePath("loop.bin"), false, 0, nullptr, 0), 1);
    EXPECT_TRUE(LastFailureCause().contains(loop)) << LastFailureCause().toStdString();
    ClearFailureCause();
    EXPECT_EQ(
        DownloadFile(nginx.hostSetting(), "/loop.bin", local.filePath("loop.bin"), false, 10, nullptr, 0), 1);
    EXPECT_TRUE(LastFailureCause().contains(loop)) << LastFailureCause().toStdString();
    // The attempt with a known size leaves no file behind after the loop.
    EXPECT_FALSE(QFile::exists(local.filePath("loop.bin")));
    ClearFailureCause();
    EXPECT_NE(FetchText(nginx.hostSetting(), "/loop.bin", true).result, 0);
    EXPECT_TRUE(LastFailureCause().contains(loop)) << LastFailureCause().toStdString();
    // The ranged getter meets the same loop and has a code of its own for it, described with the
    // same phrase.
    RangedGet ranges(nginx.hostSetting(), 80);
    const int looped = ranges.get("/loop.bin", 0, 10, [](const char*, size_t, uint64_t) { return true; });
    EXPECT_EQ(looped, RANGED_REDIRECT_LOOP);
    EXPECT_EQ(RangedGet::Describe(looped), loop);
}

// A web server that restarts (here: down for two seconds) costs a download nothing: its attempts are
// spaced so that the server is back before the last one. A cancel ends the pauses at once.
TEST_F(HttpClientTest, ServerRestartOfAFewSecondsIsWaitedOut)
{
    SetHttpTimeouts(
        {std::chrono::milliseconds(5000), std::chrono::milliseconds(2000), HttpTimeouts{}.retrySpan});
    auto nginx = std::make_unique<NginxServer>(served.path());
    ASSERT_TRUE(nginx->isRunning());
    const int port = nginx->port();
    // The port was just used and is now closed, so the download's first attempts find nothing
    // listening.
    nginx->stop();
    const QString target = local.filePath("restart.bin");
    int result = -1;
    std::thread download([&] {
        result = DownloadFile(QStringLiteral("127.0.0.1:%1").arg(port), "/data/file.bin", target, false, 0,
                              nullptr, 0);
    });
    // Started here: a server lives as long as the thread that starts it.
    QThread::msleep(2000);
    // The same port is reused with no extra configuration, so the download's later attempts reach
    // the restarted server.
    nginx = std::make_unique<NginxServer>(served.path(), std::function<QString(int)>{}, port);
    download.join();
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(target), payload);

    struct Closing : TransferObserver {
        void TransferProgress(uint64_t, uint64_t, uint64_t) override {}
        bool TransferCancelled() const override { return true; }
    } closing;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_NE(DownloadFile(QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort()), "/x", local.filePath("x"),
                           false, 10, &closing, 0),
              0);
    // Finishing in under half the retry span shows the cancel cut the pauses short instead of
    // sleeping through them.
    EXPECT_LT(elapsed.elapsed(), HttpTimeouts{}.retrySpan.count() / 2) << "the pauses were not waited out";
}

// Closing the launcher stops every request to a server that takes the connection and never answers, the
// size query before a download too: long before the client would give up waiting for a byte.
TEST_F(HttpClientTest, AStopEndsARequestThatGetsNoAnswer)
{
    SilentServer silent;
    ASSERT_TRUE(silent.isRunning());
    // The one-minute stall limit means that only the stop, not a time-out, can end these requests
    // quickly.
    const HttpTimeouts patient{std::chrono::milliseconds(5000), std::chrono::minutes(1),
                               std::chrono::milliseconds(300)};
    SetHttpTimeouts(patient);
    struct Closing : TransferObserver {
        void TransferProgress(uint64_t, uint64_t, uint64_t) override {}
        bool TransferCancelled() const override { return stop.load(); }
        std::atomic<bool> stop{false};
    };
    struct Case {
        const char* name;
        // Each request gets its own observer. The size query takes a plain cancel function and
        // gets the observer's flag through it.
        std::function<int(Closing&)> request;
    };
    const QString host = silent.hostSetting();
    const QString target = local.filePath("x");
    const Case cases[] = {
        {"the size query",
         [&](Closing& c) { return QueryFileSize(host, "/x", [&c] { return c.stop.load(); }).result; }},
        {"a download that asks the size first",
         [&](Closing& c) { return DownloadFile(host, "/x", target, false, 0, &c, 0); }},
        {"a download of a known size",
         [&](Closing& c) { return DownloadFile(host, "/x", target, true, 10, &c, 0); }},
    };
    for (const Case& c : cases) {
        Closing closing;
        // The stop comes 300 ms after the request starts, while it is waiting for an answer.
        std::thread closer([&closing] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            closing.stop = true;
        });
        const QString causeBefore = LastFailureCause();
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_NE(c.request(closing), 0) << c.name;
        const qint64 took = elapsed.elapsed();
        closer.join();
        // Under 20 s, a third of the stall limit: the stop, not the time-out, ended the request.
        EXPECT_LT(took, patient.stall.count() / 3) << c.name;
        // A stop must leave the failure cause as it was.
        EXPECT_EQ(LastFailureCause(), causeBefore) << c.name << ": a stop is no failure to explain";
        // No bytes may be written, but an empty file is allowed.
        EXPECT_FALSE(QFileInfo::exists(target) && QFileInfo(target).size() > 0) << c.name;
    }
}

TEST_F(HttpClientTest, UnreachableServerGivesTransportCode)
{
    // A port found free on the loopback, so each connection is refused and each entry point
    // reports HTTP_ERROR_CANNOT_CONNECT.
    const int port = FreeLoopbackPort();
    EXPECT_EQ(DownloadFile(QStringLiteral("127.0.0.1:%1").arg(port), "/x", local.filePath("x"), false, 10,
                           nullptr, 0),
              HTTP_ERROR_CANNOT_CONNECT);
    EXPECT_EQ(QueryFileSize(QStringLiteral("127.0.0.1:%1").arg(port), "/x").result,
              HTTP_ERROR_CANNOT_CONNECT);
    EXPECT_EQ(FetchText(QStringLiteral("127.0.0.1:%1").arg(port), "/x", true).result,
              HTTP_ERROR_CANNOT_CONNECT);
}

TEST_F(HttpClientTest, FetchTextJudgesHtmlOnlyWhenAsked)
{
    FaultServer server(served.path());
    ASSERT_TRUE(server.isRunning());
    // The fault server answers this path with an HTML page.
    server.setRules(R"({"/launcher/launcher.version": {"mode": "html"}})");
    const TextResult strict = FetchText(server.hostSetting(), "/launcher/launcher.version", false);
    // With false, an HTML answer gives 2 but its text is still returned; with true the same answer
    // gives 0.
    EXPECT_EQ(strict.result, 2);
    EXPECT_TRUE(strict.text.contains("<html>"));
    EXPECT_EQ(FetchText(server.hostSetting(), "/launcher/launcher.version", true).result, 0);
}

TEST_F(HttpClientTest, FetchTextReadsUtf8AndRefusesHugeBodies)
{
    // The last two bytes are the UTF-8 encoding of é, and the result must decode them to that
    // single character.
    WriteBytes(served.filePath("version.txt"), "1.0.0.12\r\n\xC3\xA9");
    // One byte over kFetchTextLimit, for the body-too-large result.
    WriteBytes(served.filePath("huge.txt"), QByteArray(kFetchTextLimit + 1, 'a'));
    WriteBytes(served.filePath("large.txt"), QByteArray(150000, 'b'));
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.isRunning());
    const TextResult version = FetchText(nginx.hostSetting(), "/version.txt", false);
    EXPECT_EQ(version.result, 0);
    EXPECT_EQ(version.text, QStringLiteral("1.0.0.12\r\n\u00e9"));
    // 150,000 bytes is under the limit and comes back whole.
    EXPECT_EQ(FetchText(nginx.hostSetting(), "/large.txt", false).text.size(), 150000)
        << "above 99,999 bytes is read whole";
    EXPECT_EQ(FetchText(nginx.hostSetting(), "/huge.txt", false).result, HTTP_ERROR_BODY_TOO_LARGE);
    // The limit applies to FetchText only: the size query still reports the huge file's size.
    const FileSizeResult size = QueryFileSize(nginx.hostSetting(), "/huge.txt");
    EXPECT_EQ(size.result, 0);
    EXPECT_EQ(size.size, static_cast<uint64_t>(kFetchTextLimit + 1));
}

} // namespace
