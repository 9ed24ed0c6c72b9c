/*
 * Integration tests for FetchServiceState and CPlayFlow::ServiceHost, run against a local server
 * whose root is the temporary `served` folder. Each test writes the files the server should
 * return, then fetches into the temporary `install` folder. It checks the maintenance flag and
 * message, what service.ini holds afterwards, and that no temporary download file is left behind.
 * Region text picks which maintenance section and which regional service file apply. The last test
 * stalls or silences the server and cancels from another thread to show that the fetch ends early.
 */
#include "FakeActionHost.h"
#include "LocalServers.h"
#include "SilentServer.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/ActionManager.h"
#include "launcher/net/CurlSession.h"
#include "launcher/play/PlayFlow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// `served` and `install` are declared before `nginx`, and members are built in declaration order,
// so `served.path()` already exists when the server is started on it.
class ServiceCheckTest : public ::testing::Test {
protected:
    // Opens the test log once for the whole suite, before any test of this fixture runs.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // Every test starts with both regional service files on the server; a test that needs one
        // missing removes it itself.
        WriteBytes(served.filePath("game/config/service_na.ini"), "[SERVICE]\r\nREGION=NA\r\n");
        WriteBytes(served.filePath("game/config/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n");
    }
    // Builds a State.ini with both maintenance sections and the given ENABLE values. MESSAGE holds
    // a literal backslash followed by n, which the tests expect to come back as a real line break:
    // "NA maintenance\\nuntil noon" in the file is expected as "NA maintenance\nuntil noon".
    static QByteArray stateIni(const char* naEnable, const char* euEnable)
    {
        return QByteArray("[LAUNCHER_MAINTENANCE_MSG_NA]\r\nENABLE=") + naEnable +
               "\r\nMESSAGE=NA maintenance\\nuntil noon\r\n[LAUNCHER_MAINTENANCE_MSG_EU]\r\nENABLE=" +
               euEnable + "\r\nMESSAGE=EU maintenance\\nuntil 18:00\r\n";
    }
    // Lists install files whose names begin with five digits; the tests treat these as leftover
    // temporary downloads and expect none after a fetch.
    QStringList leftovers() const
    {
        return QDir(install.path()).entryList({"[0-9][0-9][0-9][0-9][0-9]*"}, QDir::Files);
    }

    QTemporaryDir served;
    QTemporaryDir install;
    NginxServer nginx{served.path()};
};

// Table of cases: region text chooses NA or EU, ENABLE decides maintenance, and service.ini is
// replaced only when no maintenance is shown.
TEST_F(ServiceCheckTest, MaintenanceAndServiceFileByRegion)
{
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    struct Case {
        const char* name;
        QString region;          // launcher.config's Region
        QByteArray state;        // null: no State.ini on the server
        const char* shown;       // maintenance text, or nullptr
        const char* serviceFile; // what service.ini holds afterwards, or nullptr when there is none
    };
    // Mixed case shows the match on "north america" ignores case; "North America East" falls to
    // Europe, so only the whole text matches NA.
    const QString na = QStringLiteral("north AMERICA");
    const std::vector<Case> cases{
        {"North America in any case reads the NA section", na, stateIni("false", "true"), nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
        {"an empty region is Europe", QString(), stateIni("true", "false"), nullptr,
         "[SERVICE]\r\nREGION=EU\r\n"},
        {"another region is Europe", QStringLiteral("North America East"), stateIni("true", "no"), nullptr,
         "[SERVICE]\r\nREGION=EU\r\n"},
        {"TRUE in capitals: the text in two lines", na, stateIni("TRUE", "false"),
         "NA maintenance\nuntil noon", nullptr},
        {"Europe in maintenance", QStringLiteral("Europe"), stateIni("false", "True"),
         "EU maintenance\nuntil 18:00", nullptr},
        {"ENABLE missing", na, "[LAUNCHER_MAINTENANCE_MSG_NA]\r\nMESSAGE=x\r\n", nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
        {"no State.ini: no maintenance", na, {}, nullptr, "[SERVICE]\r\nREGION=NA\r\n"},
        {"garbage State.ini: no maintenance", na, RandomBytes(4096, 3) + "\r\nENABLE=true\r\n", nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
    };
    // State.ini is removed before each case and written only for non-null state, so a case without
    // one never sees an earlier case's file.
    for (const Case& c : cases) {
        QFile::remove(served.filePath("game/config/State.ini"));
        if (!c.state.isNull())
            WriteBytes(served.filePath("game/config/State.ini"), c.state);
        // Left from an earlier start; a maintenance stop leaves it alone, a fetch replaces it.
        WriteBytes(install.filePath("service.ini"), "old");

        // The region is taken as the launcher.config value; "/game/config" is the path under the
        // host where State.ini and the service files are read.
        const ServiceState state =
            FetchServiceState(install.path(), nginx.hostSetting(), "/game/config", c.region);
        // Maintenance is expected exactly when the case gives a text to show.
        EXPECT_EQ(state.maintenance, c.shown != nullptr) << c.name;
        if (c.shown != nullptr) {
            EXPECT_EQ(state.message, QString::fromUtf8(c.shown)) << c.name;
            // During maintenance the fetch stops before the service file, so the placeholder
            // written above must survive.
            EXPECT_EQ(ReadBytes(install.filePath("service.ini")), QByteArray("old")) << c.name;
        } else {
            // Without maintenance, service.ini must equal the region's served file byte for byte.
            EXPECT_EQ(ReadBytes(install.filePath("service.ini")), QByteArray(c.serviceFile)) << c.name;
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
}

// An empty region means Europe; with service_eu.ini gone from the server, the old service.ini is
// deleted rather than kept.
TEST_F(ServiceCheckTest, MissingServiceFileLeavesNone)
{
    ASSERT_TRUE(nginx.isRunning());
    QFile::remove(served.filePath("game/config/service_eu.ini"));
    WriteBytes(install.filePath("service.ini"), "old");
    EXPECT_FALSE(
        FetchServiceState(install.path(), nginx.hostSetting(), "/game/config", QString()).maintenance);
    EXPECT_FALSE(QFile::exists(install.filePath("service.ini")));
}

// ServiceHost returns the origin when the launcher domain's host equals the alternate CDN host,
// ignoring case, scheme, port and path. Any other domain, or an empty alternate, keeps the
// launcher domain.
TEST_F(ServiceCheckTest, AlternateCdnDomainIsReplacedByTheOrigin)
{
    ASSERT_TRUE(nginx.isRunning());
    // State.ini exists only under the origin path, so the fetch at the end can only see
    // maintenance if it reads from the origin.
    WriteBytes(served.filePath("origin/path/game/config/State.ini"), stateIni("true", "true"));
    struct Case {
        QString domain;
        QString alternate;
        QString expectedHost;
    };
    const QString origin = nginx.hostSetting() + "/origin/path";
    const std::vector<Case> cases{
        {"http://CDN.example.invalid/live", "cdn.example.invalid", origin},
        {"cdn.example.invalid:8080", "cdn.example.invalid", origin},
        {nginx.hostSetting(), "cdn.example.invalid", nginx.hostSetting()},
        {nginx.hostSetting(), "", nginx.hostSetting()},
    };
    for (const Case& c : cases) {
        FakeActionHost host;
        host.service.launcherDomain = c.domain;
        // The action manager is built on the fake host with an empty second argument; the play
        // flow needs it only to exist here.
        CActionManager manager(host, {});
        PlayFlowParts parts;
        parts.originDomain = origin;
        parts.alternateCdnHost = c.alternate;
        CPlayFlow flow(manager, host, parts);
        EXPECT_EQ(flow.ServiceHost(), c.expectedHost) << c.domain.toStdString();
    }
    // The origin's State.ini (maintenance) is the one read.
    const ServiceState state = FetchServiceState(install.path(), origin, "/game/config", QString());
    EXPECT_TRUE(state.maintenance);
    EXPECT_EQ(state.message, QStringLiteral("EU maintenance\nuntil 18:00"));
}

// Closing the launcher ends a check whose server does not answer at once: one that holds the file's bytes,
// and one that never answers at all (not even the size query before the download).
TEST_F(ServiceCheckTest, ACancelledCheckEndsAtOnce)
{
    FaultServer faults(served.path());
    ASSERT_TRUE(faults.isRunning());
    // Both files the fetch asks for are set to stall, so any path that reaches either one blocks
    // until cancelled.
    faults.setRules(
        R"({"/game/config/State.ini": {"mode": "stall"}, "/game/config/service_eu.ini": {"mode": "stall"}})");
    SilentServer silent;
    ASSERT_TRUE(silent.isRunning());
    WriteBytes(served.filePath("game/config/State.ini"), stateIni("false", "false"));
    // A transfer would wait a minute for a byte before it retried: only the cancel ends it early.
    const HttpTimeouts patient{std::chrono::milliseconds(5000), std::chrono::minutes(1),
                               std::chrono::milliseconds(300)};
    SetHttpTimeouts(patient);
    struct Case {
        const char* name;
        QString host;
    };
    const Case cases[] = {
        {"the server holds the bytes", faults.hostSetting()},
        {"the server never answers", silent.hostSetting()},
    };
    for (const Case& c : cases) {
        WriteBytes(install.filePath("service.ini"), "old");
        // The closer thread sets the flag after 300 ms; the fetch polls it through the callback it
        // is given.
        std::atomic<bool> cancelled{false};
        std::thread closer([&cancelled] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelled = true;
        });
        QElapsedTimer clock;
        clock.start();
        const ServiceState state = FetchServiceState(install.path(), c.host, "/game/config", QString(),
                                                     [&cancelled] { return cancelled.load(); });
        const qint64 took = clock.elapsed();
        closer.join();
        EXPECT_FALSE(state.maintenance) << c.name;
        // 60000 / 6 = 10000 ms, so the cancelled fetch must end in under ten seconds instead of
        // waiting out the one-minute stall.
        EXPECT_LT(took, patient.stall.count() / 6) << c.name;
        // Nothing was fetched in place of the old service file.
        EXPECT_EQ(ReadBytes(install.filePath("service.ini")), QByteArray("old")) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
    // Puts the default timeouts back so later tests in the process run with normal limits.
    SetHttpTimeouts(HttpTimeouts{});
}

} // namespace
