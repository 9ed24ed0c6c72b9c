// The launcher's time-check threads against a scripted server on loopback, and against the real
// vs-timecheck server.

#include "launcher/net/TimeCheck.h"
#include "LocalServers.h"
#include "launcher/base/INIConfig.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using timecheck::Probe;

namespace {

// Lines the threads log, gathered across threads.
class LogLines {
public:
    // The callable keeps this, so the LogLines must outlive every thread that logs through it.
    std::function<void(const QString&)> sink()
    {
        return [this](const QString& line) {
            // The threads of CTimeCheck call this concurrently while the test reads lines().
            std::lock_guard lock(m_mutex);
            m_lines << line;
        };
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable so that the const lines() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A one-connection server that records every probe and answers as its script says: the bytes to send, or
// nothing to close the connection.
class ScriptedServer {
public:
    using Script = std::function<std::optional<QByteArray>(const Probe&, int index)>;

    // Binds port 0 on loopback, letting the kernel pick a free port, which getsockname then reads.
    // On any failure the port stays 0 and no thread starts, which is why tests assert a non-zero
    // port.
    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 4) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts only after m_port is set.
        m_thread = std::thread([this] { Serve(); });
    }
    // Joins before closing m_listen, since Serve uses it. Serve gives up after 5 s if nobody
    // connects.
    ~ScriptedServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }
    std::uint16_t port() const { return m_port; }
    // Atomic, so the test can poll it while Serve runs. m_probes has no lock and is read only
    // after the join in probes().
    int received() const { return m_received; }
    // Waits for the connection to end and gives every probe received.
    std::vector<Probe> probes()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_probes;
    }

private:
    // False on timeout after 5 s, on error, or if nothing is readable.
    static bool Readable(int fd) { return poll(std::array{pollfd{fd, POLLIN, 0}}.data(), 1, 5000) == 1; }

    // Accepts one connection only. Each pass reads exactly one ProbeBytes-sized probe, then
    // records and decodes it, then asks the script for a reply. A short read ends the connection
    // without recording anything; it happens when the peer closes, on an error, or after 5 s of
    // silence.
    void Serve()
    {
        if (!Readable(m_listen))
            return;
        const int connection = accept(m_listen, nullptr, nullptr);
        // The index counts probes on this connection, starting at 0.
        for (int index = 0;; ++index) {
            timecheck::ProbeBytes bytes{};
            std::size_t have = 0;
            while (have < bytes.size() && Readable(connection)) {
                const ssize_t n = recv(connection, bytes.data() + have, bytes.size() - have, 0);
                if (n <= 0)
                    break;
                have += static_cast<std::size_t>(n);
            }
            if (have < bytes.size())
                break;
            m_probes.push_back(timecheck::DecodeProbe(bytes.data()));
            ++m_received;
            const std::optional<QByteArray> reply = m_script(m_probes.back(), index);
            // A script that returns nullopt closes the connection without replying.
            if (!reply)
                break;
            // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
            // process.
            send(connection, reply->constData(), static_cast<std::size_t>(reply->size()), MSG_NOSIGNAL);
        }
        close(connection);
    }

    Script m_script;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<Probe> m_probes;
    std::atomic<int> m_received{0};
};

// The echo is 8 bytes long, which the 7-byte and 9-byte cases below fall short of and exceed.
QByteArray Echo(std::int64_t clock)
{
    const timecheck::EchoBytes echo = timecheck::EncodeEcho(clock);
    return QByteArray(reinterpret_cast<const char*>(echo.data()), echo.size());
}

// The two servers as the launcher reads them from DefaultService.ini, pointed at a loopback port.
TimeCheckServers LoopbackServers(std::uint16_t port)
{
    // The folder is removed when this function returns, but the file has been read by then.
    QTemporaryDir folder;
    QFile ini(folder.filePath(QStringLiteral("DefaultService.ini")));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        QStringLiteral("[TIMECHECK]\nHOST_LIVE=localhost\nIP_LIVE=127.0.0.1\nPORT=%1\n").arg(port).toUtf8());
    ini.close();
    return ReadTimeCheckServers(CINIConfig(ini.fileName()), false);
}

// Clock readings handed out one per call, then the last one again.
std::function<std::int64_t()> ScriptedClock(std::vector<std::int64_t> readings)
{
    // The counter is shared, so copies of the returned function advance together. With {1000,
    // 1004}, calls give 1000, 1004, 1004 and so on. The readings must not be empty.
    auto next = std::make_shared<std::size_t>(0);
    return [readings, next] { return readings[std::min(readings.size() - 1, (*next)++)]; };
}

struct ThreadKind {
    const char* name;
    // A pointer to member that picks which of the two servers a thread is started with.
    TimeCheckServer TimeCheckServers::*server;
    // The start of every line that thread logs.
    const char* prefix;
};
const ThreadKind kThreadKinds[] = {{"host name thread", &TimeCheckServers::named, ""},
                                   {"dotted address thread", &TimeCheckServers::dotted, "02 "}};

} // namespace

TEST(TimeCheckThread, EndsOnABadReplyWithTheLineThatNamesIt)
{
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        QString line; // %1: the thread's prefix
    };
    // Each probe takes two clock readings: its own, then the one that measures the round trip.
    const std::vector<std::int64_t> clock = {1000, 1004};
    // The expected lines must match exactly as the thread writes them. For a wrong echo they show
    // the received clock, then the sent one: 1001 : 1000.
    const Case cases[] = {
        {"7-byte reply", [](const Probe& p, int) { return Echo(p.clock).left(7); },
         "%1socket recevie errorr : 0"},
        {"9-byte reply", [](const Probe& p, int) { return Echo(p.clock) + 'x'; },
         "%1socket recevie errorr : 0"},
        {"connection closed instead of a reply", [](const Probe&, int) { return std::nullopt; },
         "%1socket recevie errorr : 0"},
        {"wrong echo", [](const Probe& p, int) { return Echo(p.clock + 1); },
         "%1time check error 1001 : 1000"},
    };
    for (const ThreadKind& kind : kThreadKinds) {
        for (const Case& c : cases) {
            ScriptedServer server(c.script);
            ASSERT_NE(server.port(), 0);
            LogLines log;
            std::atomic<int> quit{0};
            CTimeCheck check({.retryWait = 1ms,
                              .probeInterval = 1ms,
                              .clock = ScriptedClock(clock),
                              .log = log.sink(),
                              .quitFlag = &quit});
            check.Start(LoopbackServers(server.port()).*kind.server, 77);
            EXPECT_TRUE(check.WaitEnded(5s)) << kind.name << ": " << c.name;
            // One probe only: a bad reply ends the thread without a second try.
            EXPECT_EQ(server.probes().size(), 1u) << kind.name << ": " << c.name;
            EXPECT_EQ(log.lines(), QStringList{c.line.arg(kind.prefix)}) << kind.name << ": " << c.name;
        }
    }
}

TEST(TimeCheckThread, EachProbeCarriesThePreviousRoundTripUntilTheQuitFlag)
{
    for (const ThreadKind& kind : kThreadKinds) {
        std::atomic<int> quit{0};
        // The quit flag goes up while the third probe is answered: the thread must end at its next pass.
        ScriptedServer server([&quit](const Probe& p, int index) {
            if (index == 2)
                quit = 1;
            return Echo(p.clock);
        });
        LogLines log;
        // Readings pair up as probe clock and answer time: 100/103 gives 3, 200/211 gives 11, and
        // 300/300 gives 0. Each probe carries the previous pair's difference, hence 0, 3, 11. The
        // 400/401 pair is never used because the thread quits.
        CTimeCheck check({.retryWait = 1ms,
                          .probeInterval = 1ms,
                          .clock = ScriptedClock({100, 103, 200, 211, 300, 300, 400, 401}),
                          .log = log.sink(),
                          .quitFlag = &quit});
        // The key is reduced below kSessionKeyLimit, the range the probe allows.
        check.Start(LoopbackServers(server.port()).*kind.server, 31337 % timecheck::kSessionKeyLimit);
        EXPECT_TRUE(check.WaitEnded(5s)) << kind.name;
        const std::vector<Probe> probes = server.probes();
        ASSERT_EQ(probes.size(), 3u) << kind.name;
        const std::uint32_t previous[] = {0, 3, 11};
        const std::int64_t clocks[] = {100, 200, 300};
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(probes[i].previousRoundTrip, previous[i]) << kind.name << " probe " << i;
            EXPECT_EQ(probes[i].clock, clocks[i]) << kind.name << " probe " << i;
            EXPECT_EQ(probes[i].sessionKey, 31337u % timecheck::kSessionKeyLimit) << kind.name;
            EXPECT_TRUE(timecheck::IsLauncherProbe(probes[i])) << kind.name << " probe " << i;
        }
        EXPECT_TRUE(log.lines().isEmpty()) << kind.name << ": " << log.lines().join('\n').toStdString();
    }
}

TEST(TimeCheckThread, ServerDownMeansTenLoggedAttemptsThenTheEnd)
{
    for (const ThreadKind& kind : kThreadKinds) {
        // Nothing listens on this port, so each connect is refused with ECONNREFUSED.
        const int closedPort = FreeLoopbackPort();
        LogLines log;
        std::atomic<int> quit{0};
        // The 1 ms retry wait lets all ten attempts finish quickly.
        CTimeCheck check({.retryWait = 1ms, .log = log.sink(), .quitFlag = &quit});
        check.Start(LoopbackServers(static_cast<std::uint16_t>(closedPort)).*kind.server, 1);
        EXPECT_TRUE(check.WaitEnded(5s)) << kind.name;
        const QString refused =
            QStringLiteral("%1socket connect errorr : %2").arg(kind.prefix).arg(ECONNREFUSED);
        EXPECT_EQ(log.lines(), QStringList(10, refused)) << kind.name;
    }
}

TEST(TimeCheckThread, StopWakesThreadsFromLongWaits)
{
    // A server that answers correctly and one that is down; both threads then sit in hour-long waits.
    ScriptedServer answering([](const Probe& p, int) { return Echo(p.clock); });
    const int closedPort = FreeLoopbackPort();
    LogLines log;
    std::atomic<int> quit{0};
    // Hour-long waits mean the threads can end only when StopTimeCheck wakes them.
    CTimeCheck check({.retryWait = 1h, .probeInterval = 1h, .log = log.sink(), .quitFlag = &quit});
    check.Start(LoopbackServers(answering.port()).named, 5);
    check.Start(LoopbackServers(static_cast<std::uint16_t>(closedPort)).dotted, 5);
    // Waits until the dotted thread has logged its failed connect and the named thread's probe has
    // arrived; both threads are then in their waits.
    while (log.lines().isEmpty() || answering.received() == 0)
        QThread::msleep(5);
    EXPECT_FALSE(check.WaitEnded(50ms));
    check.StopTimeCheck();
    // StopTimeCheck raises the quit flag to 1.
    EXPECT_EQ(quit.load(), 1);
    EXPECT_TRUE(check.WaitEnded(2s));
    EXPECT_EQ(answering.probes().size(), 1u);
    // Only the first connect failure was logged; no retry ran.
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(TimeCheckServer, AnswersBothLauncherThreadsProbeAfterProbe)
{
    // Probes far faster than a launcher's, with the server's rate cap lifted for them.
    TimeCheckServerProcess server(QStringLiteral(VS_TIMECHECK_SERVER),
                                  {.arguments = {"--probe-rate", "100000"}});
    ASSERT_NE(server.port(), 0);
    LogLines log;
    std::atomic<int> quit{0};
    {
        CTimeCheck check({.probeInterval = 5ms, .log = log.sink(), .quitFlag = &quit});
        // The whole TimeCheckServers starts both threads, hence the two connections counted below.
        check.Start(LoopbackServers(server.port()), 12345);
        QThread::msleep(400);
        check.StopTimeCheck();
        EXPECT_TRUE(check.WaitEnded(2s));
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    const QString serverLog = server.stop();
    const QRegularExpressionMatch counts =
        QRegularExpression(
            QStringLiteral("stopping: (\\d+) connections, (\\d+) probes answered, (\\d+) refused"))
            .match(serverLog);
    ASSERT_TRUE(counts.hasMatch()) << serverLog.toStdString();
    EXPECT_EQ(counts.captured(1).toInt(), 2);
    // At 5 ms between probes over 400 ms, at least 20 answers are expected.
    EXPECT_GE(counts.captured(2).toInt(), 20);
    EXPECT_EQ(counts.captured(3).toInt(), 0);
}
