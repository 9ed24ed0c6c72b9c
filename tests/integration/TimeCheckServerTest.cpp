// The publisher's time-check server vs-timecheck as the internet meets it: clients that are not launchers,
// floods of connections and a process at its descriptor limit. Every wait is bounded.

#include "Crowd.h"
#include "LocalServers.h"
#include "launcher/net/TimeCheckProbe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using timecheck::Probe;

namespace {

std::unique_ptr<QTcpSocket> Connect(std::uint16_t port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket->waitForConnected(3000));
    return socket;
}

QByteArray ProbeBytes(const Probe& probe)
{
    const timecheck::ProbeBytes bytes = timecheck::EncodeProbe(probe);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

QByteArray ValidProbe(std::int64_t clock)
{
    return ProbeBytes({timecheck::CheckValue(9, 1234), 9, 100, clock});
}

// Reads exactly size bytes, or fewer when the server closes or stays silent.
QByteArray ReadBytes(QTcpSocket& socket, qint64 size)
{
    QByteArray data;
    while (data.size() < size && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(2000)))
        data += socket.read(size - data.size());
    return data;
}

// True when the server closes the connection within half a second (well inside its idle limit).
bool ClosedByServer(QTcpSocket& socket)
{
    socket.waitForReadyRead(500);
    socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState;
}

QByteArray Echo(std::int64_t clock)
{
    const timecheck::EchoBytes echo = timecheck::EncodeEcho(clock);
    return QByteArray(reinterpret_cast<const char*>(echo.data()), echo.size());
}

// True when a probe on the connection is answered with its echo.
bool Answered(QTcpSocket& socket, std::int64_t clock)
{
    socket.write(ValidProbe(clock));
    return socket.waitForBytesWritten(2000) && ReadBytes(socket, 8) == Echo(clock);
}

// Plain connections to the server on loopback, opened without waiting and closed together.
class RawConnections {
public:
    RawConnections(std::uint16_t port, int count)
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
            m_fds.push_back(fd);
        }
    }
    ~RawConnections() { closeAll(); }
    std::size_t size() const { return m_fds.size(); }
    void closeAll()
    {
        for (int fd : m_fds)
            close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

} // namespace

TEST(TimeCheckServer, RefusesWhatNoLauncherSendsAndKeepsServingTheRest)
{
    TimeCheckServerProcess server(QStringLiteral(VS_TIMECHECK_SERVER));
    ASSERT_NE(server.port(), 0);
    // A client that stalls after one byte stays connected throughout; the server must not wait for it.
    const auto staller = Connect(server.port());
    staller->write("\x01", 1);
    staller->waitForBytesWritten(1000);

    struct Case {
        const char* name;
        QList<QByteArray> packets; // sent with a pause between them
        QByteArray expectedEchoes;
        bool closed;
    };
    const QByteArray forged = ProbeBytes({timecheck::CheckValue(9, 1234) + 1, 9, 100, 5});
    const Case cases[] = {
        {"probe split over three packets",
         {ValidProbe(41).left(3), ValidProbe(41).mid(3, 10), ValidProbe(41).mid(13)},
         Echo(41),
         false},
        {"two probes in one packet", {ValidProbe(1) + ValidProbe(2)}, Echo(1) + Echo(2), false},
        {"forged check value", {forged}, {}, true},
        {"valid probe, then a forged one", {ValidProbe(3) + forged}, Echo(3), true},
        {"garbage bytes", {QByteArray(64, '\xA5')}, {}, true},
    };
    for (const Case& c : cases) {
        const auto client = Connect(server.port());
        for (const QByteArray& packet : c.packets) {
            client->write(packet);
            client->waitForBytesWritten(1000);
            QThread::msleep(20);
        }
        EXPECT_EQ(ReadBytes(*client, c.expectedEchoes.size()), c.expectedEchoes) << c.name;
        EXPECT_EQ(ClosedByServer(*client), c.closed) << c.name;
    }

    // Hundreds of connections opened and dropped at once, some mid-probe: later clients are still served.
    {
        std::vector<std::unique_ptr<QTcpSocket>> burst;
        for (int i = 0; i < 300; ++i) {
            burst.push_back(Connect(server.port()));
            if (i % 3 == 0)
                burst.back()->write(ValidProbe(i).left(i % 20));
            burst.back()->flush();
        }
    }
    const auto late = Connect(server.port());
    late->write(ValidProbe(99));
    EXPECT_EQ(ReadBytes(*late, 8), Echo(99));
    EXPECT_TRUE(server.isRunning());

    // The staller is closed once it has been silent for the idle limit (2 s here).
    EXPECT_TRUE(staller->waitForDisconnected(4000));
    const QString log = server.stop();
    EXPECT_EQ(log.count(QStringLiteral("refused a probe from 127.0.0.1:")), 3) << log.toStdString();
}

TEST(TimeCheckServer, AtItsDescriptorLimitTurnsNewcomersAwayServesTheRestAndRecovers)
{
    struct Case {
        const char* name;
        const char* idleSeconds;
        bool attackersLeave; // else they stay connected and the idle sweep has to make room
    };
    const Case cases[] = {{"attackers leave", "60", true}, {"attackers stay silent", "2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeCheckServerProcess server(QStringLiteral(VS_TIMECHECK_SERVER),
                                      {.arguments = {"--idle", c.idleSeconds}, .descriptorLimit = 256});
        ASSERT_NE(server.port(), 0);
        const auto early = Connect(server.port());
        ASSERT_TRUE(Answered(*early, 1));

        RawConnections attackers(server.port(), 300);
        ASSERT_EQ(attackers.size(), 300u);
        // Full once the server has taken what its descriptors allow: a newcomer is then turned away at once,
        // without an answer, and the client it had keeps its answers.
        bool turnedAway = false;
        for (QDeadlineTimer full(5000); !turnedAway && !full.hasExpired();) {
            QTcpSocket newcomer;
            newcomer.connectToHost(QHostAddress::LocalHost, server.port());
            newcomer.write(ValidProbe(2));
            turnedAway =
                ReadBytes(newcomer, 8).isEmpty() && newcomer.state() != QAbstractSocket::ConnectedState;
        }
        ASSERT_TRUE(turnedAway);
        EXPECT_TRUE(server.log().contains(QStringLiteral("at the connection limit of ")))
            << server.log().toStdString();
        for (int probe = 0; probe < 5; ++probe) {
            EXPECT_TRUE(Answered(*early, 10 + probe)) << "probe " << probe;
            QThread::msleep(400); // within the probes a second the server allows
        }

        if (c.attackersLeave)
            attackers.closeAll();
        // Room again, once the server has seen the attackers go or swept them: a newcomer is answered.
        bool answered = false;
        for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
            QTcpSocket newcomer;
            newcomer.connectToHost(QHostAddress::LocalHost, server.port());
            answered = newcomer.waitForConnected(2000) && Answered(newcomer, 100 + attempt);
            if (!answered)
                QThread::msleep(250);
        }
        EXPECT_TRUE(answered);
        QDeadlineTimer logged(3000);
        while (!server.log().contains(QStringLiteral("below the connection limit again")) &&
               !logged.hasExpired())
            QThread::msleep(20);
        EXPECT_TRUE(server.log().contains(QStringLiteral("below the connection limit again")))
            << server.log().toStdString();
        EXPECT_TRUE(server.endsOnTerminate(5000));
    }
}

namespace {

using namespace std::chrono_literals;

// The server's closing counts by name, from its stopping line ("... 12 refused, 3 dropped (1 silent, ...").
std::map<QString, quint64> StopCounts(const QString& log)
{
    const QString line = QRegularExpression(QStringLiteral("stopping: (.*)")).match(log).captured(1);
    std::map<QString, quint64> counts;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(\\d+) ([a-z ]+)")).globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch count = it.next();
        counts[count.captured(2).trimmed()] = count.captured(1).toULongLong();
    }
    return counts;
}

// Runs each crowd on a thread of its own for the time given; their reports, group by group.
std::vector<std::vector<crowd::GroupReport>> RunTogether(const std::vector<crowd::Crowd*>& crowds,
                                                         std::chrono::milliseconds duration)
{
    std::vector<std::vector<crowd::GroupReport>> reports(crowds.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < crowds.size(); ++i)
        threads.emplace_back([&, i] {
            crowds[i]->Run(duration);
            reports[i] = crowds[i]->TakeReport();
        });
    for (std::thread& thread : threads)
        thread.join();
    return reports;
}

crowd::Options Launchers(std::uint16_t port, int count)
{
    return {.port = port,
            .network = 1,
            .groups = {{crowd::Kind::Launcher, count, std::max(1, count / 10), 500ms}}};
}

// Every probe the launchers sent was answered with its own echo, but those still on their way at the end.
void ExpectEveryProbeAnswered(const crowd::GroupReport& launchers, int count)
{
    EXPECT_GT(launchers.answered, 0u);
    EXPECT_EQ(launchers.unanswered, 0u);
    EXPECT_EQ(launchers.wrongEchoes, 0u);
    EXPECT_EQ(launchers.closedByServer, 0u);
    EXPECT_GE(launchers.answered + static_cast<quint64>(count), launchers.probes);
}

quint64 PeakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB"))
                                             .match(QString::fromLatin1(status.readAll()));
    return peak.captured(1).toULongLong();
}

} // namespace

// Each kind of client no launcher is, alone beside a few launchers: the server sheds every one of its
// connections in its own way and the launchers keep their answers.
TEST(TimeCheckServer, ShedsEachKindOfHostileClient)
{
    struct Case {
        crowd::Group hostile;
        QStringList arguments; // beyond the fixture's idle time of 2 s
        QString count;         // the server's closing count that must have grown
        quint64 atLeast;
    };
    const Case cases[] = {
        {{crowd::Kind::Idle, 300, 3, 0ms}, {}, "silent", 300},
        // A whole probe every 5 s: bytes keep coming, probes do not.
        {{crowd::Kind::Slowloris, 300, 3, 250ms}, {}, "slow", 300},
        // The rate cap lifted, so that it is the unread echoes that count.
        {{crowd::Kind::NonReader, 100, 1, 1ms}, {"--probe-rate", "100000"}, "unread", 100},
        {{crowd::Kind::Flood, 100, 1, 0ms}, {}, "too fast", 100},
        {{crowd::Kind::Noise, 300, 3, 100ms}, {}, "refused", 300},
        {{crowd::Kind::HalfOpen, 300, 3, 0ms}, {}, "connections", 300},
        // 300 idle clients from one address, which may hold 50.
        {{crowd::Kind::Idle, 300, 1, 0ms}, {"--per-address", "50"}, "address limit", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(crowd::KindName(c.hostile.kind) + std::string(" ") +
                     c.arguments.join(' ').toStdString());
        TimeCheckServerProcess server(QStringLiteral(VS_TIMECHECK_SERVER), {.arguments = c.arguments});
        ASSERT_NE(server.port(), 0);
        crowd::Crowd launchers(Launchers(server.port(), 5));
        crowd::Crowd hostile({.port = server.port(), .network = 2, .groups = {c.hostile}});
        // Until the server has closed as many hostile connections as there are clients, 10 s at most.
        quint64 closed = 0;
        crowd::GroupReport good;
        for (int round = 0; round < 20 && closed < static_cast<quint64>(c.hostile.clients); ++round) {
            const auto reports = RunTogether({&launchers, &hostile}, 500ms);
            closed += reports[1][0].closedByServer;
            good.probes += reports[0][0].probes;
            good.answered += reports[0][0].answered;
            good.unanswered += reports[0][0].unanswered;
            good.wrongEchoes += reports[0][0].wrongEchoes;
            good.closedByServer += reports[0][0].closedByServer;
        }
        EXPECT_GE(closed, static_cast<quint64>(c.hostile.clients));
        ExpectEveryProbeAnswered(good, 5);
        ASSERT_TRUE(server.endsOnTerminate(5000));
        const QString log = server.log();
        EXPECT_GE(StopCounts(log)[c.count], c.atLeast) << log.toStdString();
    }
}

// Thousands of hostile clients of every kind at once beside 100 launchers: every launcher probe is
// answered, the server's memory stays small and its log within its cap.
TEST(TimeCheckServer, ServesLaunchersBesideThousandsOfHostileClients)
{
    constexpr int kLaunchers = 100;
    // The smallest log the server takes, so that even a loaded machine's few seconds of rate-limited lines
    // fill it more than twice (at 8 KiB a landing's run rotated it only once).
    constexpr qint64 kLogCap = 4 * 1024;
    TimeCheckServerProcess server(
        QStringLiteral(VS_TIMECHECK_SERVER),
        {.arguments = {"--log-size", "4", "--log-keep", "2", "--per-address", "128"}});
    ASSERT_NE(server.port(), 0);
    crowd::Crowd launchers(Launchers(server.port(), kLaunchers));
    crowd::Crowd hostile({.port = server.port(),
                          .network = 2,
                          .groups = {{crowd::Kind::Idle, 2000, 20, 0ms},
                                     {crowd::Kind::Slowloris, 1000, 10, 1000ms},
                                     {crowd::Kind::NonReader, 1000, 10, 500ms},
                                     {crowd::Kind::HalfOpen, 1000, 10, 0ms},
                                     {crowd::Kind::Noise, 1000, 10, 100ms},
                                     {crowd::Kind::Flood, 100, 1, 0ms}},
                          .reconnectPause = 500ms});
    const auto reports = RunTogether({&launchers, &hostile}, 8s);
    ExpectEveryProbeAnswered(reports[0][0], kLaunchers);
    for (const crowd::GroupReport& group : reports[1])
        EXPECT_GT(group.connected, 0u) << crowd::KindName(group.kind) << " never reached the server";

    EXPECT_LT(PeakMemoryKiB(server.processId()), 64u * 1024);
    ASSERT_TRUE(server.endsOnTerminate(5000));
    const QFileInfoList logs = QDir(QFileInfo(server.logPath()).path()).entryInfoList({"timecheck.log*"});
    EXPECT_EQ(logs.size(), 3) << "the log was rotated twice at least";
    for (const QFileInfo& log : logs)
        EXPECT_LE(log.size(), kLogCap) << log.fileName().toStdString();
}
