// The publisher's time-check server vs-timecheck as the internet meets it: clients that are not launchers,
// floods of connections and a process at its descriptor limit. Every wait is bounded.

#include "LocalServers.h"
#include "launcher/net/TimeCheckProbe.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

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
            QThread::msleep(200);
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
