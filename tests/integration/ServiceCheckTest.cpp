#include "FakeActionHost.h"
#include "LocalServers.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/play/PlayFlow.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ServiceCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        processValues().installFolder = install.path();
        WriteBytes(served.filePath("game/config/service_na.ini"), "[SERVICE]\r\nREGION=NA\r\n");
        WriteBytes(served.filePath("game/config/service_eu.ini"), "[SERVICE]\r\nREGION=EU\r\n");
    }
    static QByteArray stateIni(const char* naEnable, const char* euEnable)
    {
        return QByteArray("[LAUNCHER_MAINTENANCE_MSG_NA]\r\nENABLE=") + naEnable +
               "\r\nMESSAGE=NA maintenance\\nuntil noon\r\n[LAUNCHER_MAINTENANCE_MSG_EU]\r\nENABLE=" +
               euEnable + "\r\nMESSAGE=EU maintenance\\nuntil 18:00\r\n";
    }
    QStringList leftovers() const
    {
        return QDir(install.path()).entryList({"[0-9][0-9][0-9][0-9][0-9]*"}, QDir::Files);
    }

    QTemporaryDir served;
    QTemporaryDir install;
    NginxServer nginx{served.path()};
};

TEST_F(ServiceCheckTest, MaintenanceAndServiceFileByRegion)
{
    ASSERT_TRUE(nginx.isRunning()) << nginx.errorText().toStdString();
    struct Case {
        const char* name;
        QByteArray launcherConfig;
        QByteArray state; // null: no State.ini on the server
        bool goesOn;
        const char* shown;       // maintenance text, or nullptr
        const char* serviceFile; // what service.ini holds afterwards, or nullptr when there is none
    };
    const QByteArray na = "[LAUNCHER.CONFIG]\r\nRegion=north AMERICA\r\n";
    const std::vector<Case> cases{
        {"North America in any case reads the NA section", na, stateIni("false", "true"), true, nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
        {"an empty region is Europe", "[LAUNCHER.CONFIG]\r\nRegion=\r\n", stateIni("true", "false"), true,
         nullptr, "[SERVICE]\r\nREGION=EU\r\n"},
        {"no launcher.config is Europe",
         {},
         stateIni("true", "FALSE"),
         true,
         nullptr,
         "[SERVICE]\r\nREGION=EU\r\n"},
        {"another region is Europe", "[LAUNCHER.CONFIG]\r\nRegion=North America East\r\n",
         stateIni("true", "no"), true, nullptr, "[SERVICE]\r\nREGION=EU\r\n"},
        {"TRUE in capitals: the text in two lines, no game", na, stateIni("TRUE", "false"), false,
         "NA maintenance\nuntil noon", nullptr},
        {"Europe in maintenance", "[LAUNCHER.CONFIG]\r\nRegion=Europe\r\n", stateIni("false", "True"), false,
         "EU maintenance\nuntil 18:00", nullptr},
        {"ENABLE missing", na, "[LAUNCHER_MAINTENANCE_MSG_NA]\r\nMESSAGE=x\r\n", true, nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
        {"no State.ini: no maintenance", na, {}, true, nullptr, "[SERVICE]\r\nREGION=NA\r\n"},
        {"garbage State.ini: no maintenance", na, RandomBytes(4096, 3) + "\r\nENABLE=true\r\n", true, nullptr,
         "[SERVICE]\r\nREGION=NA\r\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(install.filePath("launcher.config"));
        if (!c.launcherConfig.isNull())
            WriteBytes(install.filePath("launcher.config"), c.launcherConfig);
        QFile::remove(served.filePath("game/config/State.ini"));
        if (!c.state.isNull())
            WriteBytes(served.filePath("game/config/State.ini"), c.state);
        // Left from an earlier start; a maintenance stop leaves it alone, a fetch replaces it.
        WriteBytes(install.filePath("service.ini"), "old");

        FakeActionHost host;
        host.domain = nginx.hostSetting();
        CActionManager manager(host, {});
        CPlayFlow flow(manager, host, {});
        EXPECT_EQ(flow.CheckService(), c.goesOn) << c.name;
        if (c.shown != nullptr) {
            ASSERT_EQ(host.boxes.size(), 1u) << c.name;
            EXPECT_EQ(host.boxes[0].kind, MSGBOX_INFO);
            EXPECT_EQ(host.boxes[0].text, QString::fromUtf8(c.shown)) << c.name;
            EXPECT_EQ(host.ended, 1) << c.name;
            EXPECT_EQ(ReadBytes(install.filePath("service.ini")), QByteArray("old")) << c.name;
        } else {
            EXPECT_TRUE(host.boxes.empty()) << c.name;
            EXPECT_EQ(host.ended, 0) << c.name;
            EXPECT_EQ(ReadBytes(install.filePath("service.ini")), QByteArray(c.serviceFile)) << c.name;
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
}

TEST_F(ServiceCheckTest, MissingServiceFileLeavesNoneAndTheFlowGoesOn)
{
    ASSERT_TRUE(nginx.isRunning());
    QFile::remove(served.filePath("game/config/service_eu.ini"));
    WriteBytes(install.filePath("service.ini"), "old");
    FakeActionHost host;
    host.domain = nginx.hostSetting();
    CActionManager manager(host, {});
    CPlayFlow flow(manager, host, {});
    EXPECT_TRUE(flow.CheckService());
    EXPECT_FALSE(QFile::exists(install.filePath("service.ini")));
}

TEST_F(ServiceCheckTest, AlternateCdnDomainIsReplacedByTheOrigin)
{
    ASSERT_TRUE(nginx.isRunning());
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
        host.domain = c.domain;
        CActionManager manager(host, {});
        PlayFlowParts parts;
        parts.originDomain = origin;
        parts.alternateCdnHost = c.alternate;
        CPlayFlow flow(manager, host, parts);
        EXPECT_EQ(flow.ServiceHost(), c.expectedHost) << c.domain.toStdString();
    }
    // The whole check goes to the origin: its State.ini (maintenance) is the one read.
    FakeActionHost host;
    host.domain = "cdn.example.invalid/live";
    CActionManager manager(host, {});
    PlayFlowParts parts;
    parts.originDomain = origin;
    parts.alternateCdnHost = "cdn.example.invalid";
    CPlayFlow flow(manager, host, parts);
    EXPECT_FALSE(flow.CheckService());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, QStringLiteral("EU maintenance\nuntil 18:00"));
}

} // namespace
