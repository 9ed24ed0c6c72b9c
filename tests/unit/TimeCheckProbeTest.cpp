// The probe's byte layout and check value, the server's probe stream, and the time-check settings.

#include "launcher/net/TimeCheckProbe.h"
#include "launcher/base/INIConfig.h"
#include "launcher/net/TimeCheck.h"
#include "tools/vs-timecheck/ProbeStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace timecheck;

namespace {

Probe ValidProbe(std::uint32_t previous, std::uint32_t r, std::int64_t clock)
{
    return {CheckValue(previous, r), previous, 4242, clock};
}

} // namespace

TEST(TimeCheckProbe, BytesAreBigEndianInTheFieldOrder)
{
    const Probe probe{0x01020304u, 0x05060708u, 0x00007FFFu, 0x1112131415161718ll};
    const ProbeBytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00,
                                 0x7F, 0xFF, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    EXPECT_EQ(EncodeProbe(probe), expected);
    const Probe back = DecodeProbe(expected.data());
    EXPECT_EQ(back.checkValue, probe.checkValue);
    EXPECT_EQ(back.previousRoundTrip, probe.previousRoundTrip);
    EXPECT_EQ(back.sessionKey, probe.sessionKey);
    EXPECT_EQ(back.clock, probe.clock);

    const EchoBytes echo = EncodeEcho(-2);
    EXPECT_EQ(echo, (EchoBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(DecodeEcho(echo.data()), -2);
}

TEST(TimeCheckProbe, ServerTellsLauncherProbesFromOthers)
{
    struct Case {
        const char* name;
        Probe probe;
        bool fromLauncher;
    };
    const Case cases[] = {
        {"first probe, r = 0", ValidProbe(0, 0, 0), true},
        {"largest r", ValidProbe(17, kRandomBound - 1, 5), true},
        {"previous round trip near 2^32 wraps", ValidProbe(0xFFFFFFF0u, 40000, 5), true},
        {"r at the bound", {CheckValue(3, kRandomBound), 3, 1, 5}, false},
        {"check value off by one", {CheckValue(3, 9) + 1, 3, 1, 5}, false},
        {"round trip changed after the check value was made", {CheckValue(3, 9), 4, 1, 5}, false},
        {"session key beyond 32767", {CheckValue(3, 9), 3, kSessionKeyLimit, 5}, false},
        {"negative clock reading", {CheckValue(3, 9), 3, 1, -1}, false},
        {"all bits set", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, -1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLauncherProbe(c.probe), c.fromLauncher) << c.name;
}

TEST(TimeCheckProbeStream, EchoesWholeProbesWhateverTheirPackets)
{
    const ProbeBytes first = EncodeProbe(ValidProbe(0, 11, 1000));
    const ProbeBytes second = EncodeProbe(ValidProbe(25, 65000, 3000));
    std::vector<std::uint8_t> both(first.begin(), first.end());
    both.insert(both.end(), second.begin(), second.end());
    struct Case {
        const char* name;
        std::vector<std::size_t> packetSizes; // of the 40 bytes of both probes
    };
    const Case cases[] = {
        {"both in one packet", {40}},
        {"one byte a packet", std::vector<std::size_t>(40, 1)},
        {"split 3 + 17 + 19 + 1", {3, 17, 19, 1}},
        {"second starts inside the first's packet", {25, 15}},
    };
    std::vector<std::uint8_t> expected;
    for (std::int64_t clock : {1000, 3000}) {
        const EchoBytes echo = EncodeEcho(clock);
        expected.insert(expected.end(), echo.begin(), echo.end());
    }
    for (const Case& c : cases) {
        ProbeStream stream;
        std::vector<std::uint8_t> echoes;
        std::size_t offset = 0;
        for (std::size_t size : c.packetSizes) {
            EXPECT_FALSE(stream.Feed(both.data() + offset, size, echoes)) << c.name;
            offset += size;
        }
        EXPECT_EQ(echoes, expected) << c.name;
        EXPECT_EQ(stream.pending(), 0u) << c.name;
    }
}

TEST(TimeCheckProbeStream, StopsAtTheFirstForgedProbe)
{
    const ProbeBytes good = EncodeProbe(ValidProbe(0, 1, 77));
    const ProbeBytes forged = EncodeProbe({CheckValue(5, 1) + 3, 5, 1, 78});
    const ProbeBytes after = EncodeProbe(ValidProbe(0, 2, 79));
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    bytes.insert(bytes.end(), forged.begin(), forged.end());
    bytes.insert(bytes.end(), after.begin(), after.end());

    ProbeStream stream;
    std::vector<std::uint8_t> echoes;
    const auto refused = stream.Feed(bytes.data(), bytes.size(), echoes);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->clock, 78);
    const EchoBytes goodEcho = EncodeEcho(77);
    EXPECT_EQ(echoes, std::vector<std::uint8_t>(goodEcho.begin(), goodEcho.end()));

    ProbeStream partial;
    echoes.clear();
    EXPECT_FALSE(partial.Feed(good.data(), kProbeSize - 1, echoes));
    EXPECT_TRUE(echoes.empty());
    EXPECT_EQ(partial.pending(), kProbeSize - 1);
}

TEST(TimeCheckSettings, DefaultServiceChoosesServersByTheBetaFlag)
{
    struct Case {
        const char* name;
        const char* ini; // nullptr: no file
        bool beta;
        QString named, dotted;
        std::uint16_t port;
    };
    const char* full = "[TIMECHECK]\nHOST_TEST=test.example\nHOST_LIVE=live.example\n"
                       "IP_TEST=10.0.0.2\nIP_LIVE=10.0.0.1\nPORT=7001\n";
    const Case cases[] = {
        {"live servers", full, false, "live.example", "10.0.0.1", 7001},
        {"test servers when beta", full, true, "test.example", "10.0.0.2", 7001},
        {"no file: built-in servers", nullptr, false, VS_TIMECHECK_HOST_LIVE, VS_TIMECHECK_IP_LIVE, 6070},
        {"blank values and a bad port: defaults", "[TIMECHECK]\nHOST_TEST=\nIP_TEST=  \nPORT=70000\n", true,
         VS_TIMECHECK_HOST_TEST, VS_TIMECHECK_IP_TEST, 6070},
        {"port 0 is no port", "[TIMECHECK]\nPORT=0\n", false, VS_TIMECHECK_HOST_LIVE, VS_TIMECHECK_IP_LIVE,
         6070},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("DefaultService.ini"));
        if (c.ini) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.ini);
        }
        const TimeCheckServers servers = ReadTimeCheckServers(CINIConfig(path), c.beta);
        EXPECT_EQ(servers.named.address, c.named) << c.name;
        EXPECT_EQ(servers.dotted.address, c.dotted) << c.name;
        EXPECT_EQ(servers.named.port, c.port) << c.name;
        EXPECT_EQ(servers.dotted.port, c.port) << c.name;
        EXPECT_EQ(servers.named.socketTimeout, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(servers.dotted.socketTimeout, std::chrono::seconds(3)) << c.name;
        EXPECT_EQ(servers.named.logPrefix, QString()) << c.name;
        EXPECT_EQ(servers.dotted.logPrefix, QStringLiteral("02 ")) << c.name;
    }
}
