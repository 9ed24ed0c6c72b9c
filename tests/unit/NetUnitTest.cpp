#include "launcher/net/CurlSession.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HttpClient.h"
#include "launcher/net/RetryBackoff.h"
#include "launcher/net/Throttle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// A request's retries pause longer each time, about the whole retry span in all, and not all alike (two
// launchers cut off by one server restart do not come back at the same moment).
TEST(RetryBackoff, PausesGrowFillTheSpanAndVary)
{
    const long long span = HttpTimeouts{}.retrySpan.count();
    ASSERT_GE(span, 8000) << "a restart of a few seconds is waited out";
    for (const int retries : {1, 2, 3}) {
        const RetryBackoff backoff(retries);
        std::set<long long> firstPauses;
        for (int sample = 0; sample < 50; ++sample) {
            long long previous = 0;
            long long total = 0;
            for (int retry = 1; retry <= retries; ++retry) {
                const long long pause = backoff.delay(retry).count();
                EXPECT_GT(pause, previous) << retries << " retries, retry " << retry;
                previous = pause;
                total += pause;
                if (retry == 1)
                    firstPauses.insert(pause);
            }
            EXPECT_GE(total, span * 85 / 100) << retries << " retries";
            EXPECT_LE(total, span * 115 / 100) << retries << " retries";
        }
        EXPECT_GT(firstPauses.size(), 10u) << retries << " retries";
    }
}

TEST(Endpoint, PathPartMovesInFrontOfTheObject)
{
    struct Case {
        const char* host;
        const char* object;
        const char* url;
    };
    const Case cases[] = {
        {"origin-host/vessaria/service/live001", "/game/config/State.ini",
         "http://origin-host/vessaria/service/live001/game/config/State.ini"},
        {"origin-host", "/game/config/State.ini", "http://origin-host/game/config/State.ini"},
        {"127.0.0.1:8080/content", "/Client/2.JRP", "http://127.0.0.1:8080/content/Client/2.JRP"},
        {"127.0.0.1:8080", "/a b/c.bin?begin=0&end=9", "http://127.0.0.1:8080/a%20b/c.bin?begin=0&end=9"},
        {"https://cdn.example/content", "/x", "https://cdn.example/content/x"},
        {"HTTP://host", "x", "http://host/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildUrl(c.host, c.object), QString::fromLatin1(c.url)) << c.host;
}

TEST(CreateFolderPath, CreatesEveryFolderButTheLastElement)
{
    QTemporaryDir dir;
    EXPECT_TRUE(CreateFolderPath(dir.filePath("a/b\\c/file.bin")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b\\c")).isDir() || QFileInfo(dir.filePath("a/b")).isDir());
    EXPECT_FALSE(QFile::exists(dir.filePath("a/b\\c/file.bin")));
    EXPECT_TRUE(CreateFolderPath(QStringLiteral("file-without-separator")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("file-without-separator")));
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CreateFolderPath(dir.filePath("blocker/x/y")));
}

TEST(Throttle, SleepsOnlyWhenTheRateIsAboveTheAllowance)
{
    // 1 MiB/s allows 10,485 bytes per 10 ms.
    struct Case {
        uint64_t elapsed;
        uint64_t bytes;
        std::optional<uint64_t> sleep;
    };
    const Case cases[] = {
        {5, 10000, std::nullopt},  // inside the window and under the allowance: nothing
        {0, 50000, std::nullopt},  // no time has passed: nothing yet
        {20, 20000, std::nullopt}, // 10,000 per 10 ms: reset, no sleep
        {20, 41940, 20},           // 20,970 per 10 ms: twice the allowance, sleep as long again
        {5, 20970, 15},            // four times the allowance inside the window
    };
    for (const Case& c : cases) {
        uint64_t now = 1000;
        std::optional<uint64_t> slept;
        Throttle throttle(
            1, [&] { return now; }, [&](uint64_t ms) { slept = ms; });
        now += c.elapsed;
        throttle.received(c.bytes);
        EXPECT_EQ(slept, c.sleep) << c.elapsed << " ms, " << c.bytes << " bytes";
    }
    EXPECT_FALSE(Throttle(0).enabled());
}

} // namespace
