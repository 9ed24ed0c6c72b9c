#include "launcher/net/CurlSession.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/HostPool.h"
#include "launcher/net/HttpClient.h"
#include "launcher/net/RetryBackoff.h"
#include "launcher/net/Throttle.h"
#include "launcher/net/TransferGate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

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

// Requests spread over the hosts that answer; a host that failed waits out its back-off (left for any
// other one, also for one the request itself failed on), and only when every host waits is the one whose
// back-off ends first chosen, with its wait.
TEST(HostPool, SpreadsRequestsAndLeavesAFailedHostForItsBackoff)
{
    const HttpTimeouts saved = CurrentHttpTimeouts();
    // A first failure's back-off is a sixth of the span, give or take 15 %: long enough that a loaded machine
    // cannot sleep through it between two lines of the test (at 600 ms a landing's suite did).
    const std::chrono::milliseconds span(6000);
    HttpTimeouts quick = saved;
    quick.retrySpan = span;
    SetHttpTimeouts(quick);
    HostPool pool({"a:80/content", "", "b:80/content", "a:80/content", "https://c/content"});
    ASSERT_EQ(pool.size(), 3);
    EXPECT_EQ(pool.host(2), "https://c/content");
    std::vector<int> chosen;
    for (int i = 0; i < 6; ++i) {
        const HostPool::Choice choice = pool.choose(0, 0, 2);
        ASSERT_EQ(choice.wait.count(), 0);
        chosen.push_back(choice.host);
        pool.started(choice.host);
    }
    EXPECT_EQ(chosen, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(pool.choose(0, 0, 2).host, -1) << "every host runs its two requests";
    for (int host = 0; host < 3; ++host) {
        pool.ended(host);
        pool.ended(host);
    }

    pool.failed(0, "a: refused");
    EXPECT_EQ(pool.choose().host, 1);
    // Past the pauses' random share (a twentieth of the span), so that host 0's back-off surely ends first.
    std::this_thread::sleep_for(span * 6 / 100);
    EXPECT_EQ(pool.choose(HostPool::bit(1)).host, 2);
    EXPECT_EQ(pool.choose(HostPool::bit(1) | HostPool::bit(2)).host, 1)
        << "a host that answers, tried or not";
    EXPECT_EQ(pool.choose(0, HostPool::bit(1) | HostPool::bit(2)).host, 0);
    // Hosts that answer but run their limit free a connection sooner than the failed one's back-off ends.
    for (const int host : {1, 1, 2, 2})
        pool.started(host);
    EXPECT_EQ(pool.choose(0, 0, 2).host, -1);
    for (const int host : {1, 1, 2, 2})
        pool.ended(host);
    pool.failed(2, "c: HTTP 503");
    pool.failed(1, "b: wrong bytes");
    const HostPool::Choice waiting = pool.choose();
    EXPECT_EQ(waiting.host, 0) << "its back-off ends first";
    EXPECT_GT(waiting.wait.count(), 0);
    EXPECT_LE(waiting.wait, span);
    // Another failure of the same outage does not lengthen the back-off.
    pool.failed(0, "a: reset");
    EXPECT_LE(pool.choose().wait.count(), waiting.wait.count());
    EXPECT_EQ(pool.failures(), "a: reset; b: wrong bytes; c: HTTP 503");
    std::this_thread::sleep_for(waiting.wait + std::chrono::milliseconds(5));
    EXPECT_EQ(pool.choose().wait.count(), 0);
    SetHttpTimeouts(saved);
}

TEST(HostPool, AHostLeftOutIsNeverChosenAgainButTheLastOneStays)
{
    HostPool pool({"a", "b", "c"});
    EXPECT_TRUE(pool.leaveOut(1, "b: serves client version 2"));
    for (int i = 0; i < 4; ++i) {
        const HostPool::Choice choice = pool.choose(HostPool::bit(0) | HostPool::bit(2));
        EXPECT_NE(choice.host, 1) << "not even when every other one was failed on";
        pool.started(choice.host);
    }
    EXPECT_TRUE(pool.covers(HostPool::bit(0) | HostPool::bit(2))) << "every host still in use";
    EXPECT_FALSE(pool.covers(HostPool::bit(0) | HostPool::bit(1)));
    EXPECT_TRUE(pool.leaveOut(0, "a: serves client version 2"));
    EXPECT_FALSE(pool.leaveOut(2, "c: serves client version 1"));
    EXPECT_EQ(pool.all(), HostPool::bit(2));
    EXPECT_EQ(pool.choose().host, 2);
    EXPECT_EQ(pool.failures(), "a: serves client version 2; b: serves client version 2");
}

// A mirror is outside input: it may say where the bytes come from and nothing else.
TEST(HostPool, MirrorSettingsAreWebAddressesOnly)
{
    const struct {
        const char* setting;
        bool usable;
    } cases[] = {
        {"127.0.0.1:8080/content", true},
        {"mirror.example/vessaria/content", true},
        {"https://cdn.example/content", true},
        {"HTTP://mirror.example", true},
        {"ftp://mirror.example/content", false},
        {"file:///etc/content", false},
        {"https://user:secret@cdn.example/content", false},
        {"http://mirror.example/content?x=1", false},
        {"http:///content", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckMirrorSetting(QString::fromLatin1(c.setting)).isEmpty(), c.usable) << c.setting;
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

TEST(TransferRate, ReadsCurlsNotation)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {"500K", 512000},
        {"8M", 8388608},
        {"8m", 8388608},
        {"1.5M", 1572864},
        {"2G", 2147483648u},
        {"100", 100},
        {"0", 0},
        {"", 0},
        {" 8M ", 8388608},
        {"8MB", std::nullopt},
        {"-1", std::nullopt},
        {"fast", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999T", std::nullopt},
        {"\u0668M", std::nullopt}, // a digit of another script: not curl's, not "no cap"
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTransferRate(QString::fromUtf8(c.text)), c.bytes) << c.text;
    EXPECT_EQ(TransferRateText(8388608), "8 MiB/s");
    EXPECT_EQ(TransferRateText(512000), "500 KiB/s");
    EXPECT_EQ(TransferRateText(1572864), "1.5 MiB/s");
    EXPECT_EQ(TransferRateText(100), "100 B/s");
}

// The proxy setting as the options dialog checks it, and as logs and errors name it: a user name and
// password it carries are never shown, even in a setting too broken to use.
TEST(ProxySetting, IsCheckedAndShownWithoutItsPassword)
{
    struct Case {
        const char* setting;
        bool usable;
        const char* shown;
    };
    const Case cases[] = {
        {"", true, ""},
        {"http://127.0.0.1:3128", true, "http://127.0.0.1:3128"},
        {"proxy.example:8080", true, "proxy.example:8080"},
        {"socks5h://player:secret@proxy.example:1080", true, "socks5h://proxy.example:1080"},
        {"http://player:se@cret@proxy.example:3128", false, "http://proxy.example:3128"},
        {"player:secret@proxy.example:3128", true, "proxy.example:3128"},
        {"socks5h://proxy.example", false, "socks5h://proxy.example"},
        {"ftp://player:secret@proxy.example:21", false, "ftp://proxy.example:21"},
        {"http://player:secret@", false, "http://"},
    };
    for (const Case& c : cases) {
        const QString setting = QString::fromUtf8(c.setting);
        const QString why = CheckProxySetting(setting);
        EXPECT_EQ(why.isEmpty(), c.usable) << c.setting << ": " << why.toStdString();
        EXPECT_FALSE(why.contains(QLatin1String("secret"))) << why.toStdString();
        EXPECT_EQ(ProxyShownName(setting), QString::fromUtf8(c.shown)) << c.setting;
    }
}

// Transfers that take pieces of different sizes at once, each waiting as long as the bucket says before
// its next piece, on a simulated clock: together they get the rate, over every window of 10 s.
TEST(TokenBucket, SharedByManyTakersHoldsTheirSumAtTheRate)
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    TokenBucket bucket([&now] { return now; });
    constexpr uint64_t kRate = 8u << 20;
    bucket.setRate(kRate);
    const std::vector<uint64_t> pieces{16384, 65536, 409600, 200000};
    std::vector<steady_clock::time_point> ready(pieces.size(), now);
    std::map<int64_t, uint64_t> bytesPerTenth; // by tenth of a second
    while (now < steady_clock::time_point{} + seconds(30)) {
        const size_t next = static_cast<size_t>(std::min_element(ready.begin(), ready.end()) - ready.begin());
        now = ready[next];
        ready[next] = now + bucket.take(pieces[next]);
        bytesPerTenth[duration_cast<milliseconds>(now.time_since_epoch()).count() / 100] += pieces[next];
    }
    for (int64_t from = 0; from + 100 <= 300; from += 5) {
        uint64_t bytes = 0;
        for (int64_t t = from; t < from + 100; ++t)
            bytes += bytesPerTenth[t];
        EXPECT_NEAR(static_cast<double>(bytes) / (10.0 * kRate), 1.0, 0.02)
            << "window from " << from / 10.0 << " s";
    }
    bucket.setRate(0);
    EXPECT_EQ(bucket.take(1u << 30), nanoseconds(0)) << "no cap: nobody waits";
}

// A capped socket's fixed receive buffer must leave a window that fills the cap from a distant server. Where
// the system would cut the buffer down (its largest is 208 KiB on a stock system) and still fix it, a
// 16 MiB/s cap over four connections got windows good for 8 MiB/s at a 100 ms round trip: such a socket keeps
// the kernel's tuning.
TEST(TransferGate, ACappedSocketsBufferFillsTheCapOrIsLeftToTheKernel)
{
    constexpr long kStock = 212992;
    constexpr long kLarge = 4 << 20;
    struct Case {
        uint64_t cap;
        int connections;
        long systemLargest;
        long buffer;
    };
    const Case cases[] = {
        {0, 4, kLarge, 0},               // no cap: the kernel's tuning
        {8 << 20, 4, kLarge, 512 << 10}, // a quarter second of the cap between the four
        {8 << 20, 1, kLarge, 2 << 20},
        {100 << 10, 4, kStock, 64 << 10}, // never below 64 KiB
        {512 << 10, 1, kStock, 128 << 10},
        {16 << 20, 4, kStock, 0},   // the system would cut 1 MiB down to 208 KiB
        {8 << 20, 4, 0, 512 << 10}, // the system's largest unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(CappedReceiveBuffer(c.cap, c.connections, c.systemLargest), c.buffer)
            << c.cap << " B/s over " << c.connections << ", largest " << c.systemLargest;
}

TEST(TransferGate, APauseCutsAWaitShortAndHoldsUntilItEnds)
{
    SetTransferRateLimit(1000);
    EXPECT_TRUE(TakeTransferAllowance(100)) << "within the first tenth of a second's allowance";
    std::atomic<bool> waitEnded{false};
    std::thread taker([&] {
        // Ten seconds' worth at the cap: only the pause ends this wait early.
        EXPECT_FALSE(TakeTransferAllowance(10000));
        waitEnded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(waitEnded.load());
    PauseTransfers();
    taker.join();
    EXPECT_TRUE(TransfersPaused());
    std::atomic<bool> resumed{false};
    std::thread waiter([&] { resumed = WaitWhilePaused({}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(resumed.load()) << "still paused";
    ResumeTransfers();
    waiter.join();
    EXPECT_TRUE(resumed.load());
    PauseTransfers();
    EXPECT_FALSE(WaitWhilePaused([] { return true; })) << "a stop ends the wait";
    ResumeTransfers();
    SetTransferRateLimit(0);
}

} // namespace
