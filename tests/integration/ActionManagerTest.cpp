/*
 * Integration tests that drive CActionManager one step at a time against FakeActionHost and a
 * local nginx serving Config.ini, checking the state it reaches, the look and message boxes it
 * shows, what it logs and what it leaves in the install folder. The fixture serves a Config.ini
 * and points the host at the server. recordingFactory hands the manager jobs that only record
 * their config and count their runs. stepUntilIdle calls OnStep for as long as each step arms the
 * host's timer again. Jobs may finish after OnStep returns, so tests poll jobRuns against a
 * deadline. The last tests call LoadRequiredData and CRequiredDataPrefetch directly.
 */
#include "launcher/action/ActionManager.h"
#include "FakeActionHost.h"
#include "LocalServers.h"
#include "RecordingItem.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/RequiredDataFetch.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/job/RequiredData.h"
#include "launcher/net/FetchTally.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class ActionManagerTest : public ::testing::Test {
protected:
    // The log is opened once for the whole suite and keeps growing across tests, so a test that
    // counts lines subtracts the count it found before it started.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // A fresh, empty install folder: with no version.dat the manager finds no game, and the
        // test goes on to download.
        host.installFolder = install.path();
        // Served at game/config with CR LF line ends; the tests expect COMMON.ROOT.URL to come out
        // as rootUrl and RUN.64BIT as run64Bit.
        WriteBytes(served.filePath("game/config/Config.ini"),
                   "[COMMON]\r\nCOMMON.ROOT.URL=content.example/root\r\nCOMMON.SUB.URL=/Client\r\n"
                   "[RUN]\r\nRUN.64BIT=Game64\r\n");
        // The manager fetches Config.ini from this host.
        host.service.launcherDomain = nginx.hostSetting();
    }
    WorkItemFactory recordingFactory()
    {
        // One maker fills all three slots of the factory, so whichever job a state asks for
        // records the rootUrl it was given and counts its run in jobRuns.
        const auto make = [this](CWorkProgress* p, const RequiredData& config) -> CWorkImp* {
            jobConfigs << config.rootUrl;
            return new RecordingItem(p, &jobRuns);
        };
        return {make, make, make};
    }
    // Runs steps while the manager keeps arming its timer, as the host's one-shot timer would.
    void stepUntilIdle(CActionManager& manager)
    {
        // Starting at -1 makes the loop run at least once. It stops when a step arms no new timer,
        // for example when a state hands over a job, or when the host was told to end.
        int armed = -1;
        while (host.timersArmed != armed && host.ended == 0) {
            armed = host.timersArmed;
            manager.OnStep();
        }
    }
    bool waitForJobRuns(int n)
    {
        // After five seconds the wait gives up, so a job that never runs fails the test instead of
        // hanging it.
        QDeadlineTimer deadline(5000);
        while (jobRuns < n && !deadline.hasExpired())
            QThread::msleep(5);
        return jobRuns >= n;
    }
    QStringList temporaryFiles() const
    {
        // Matches names that begin with five digits, the form of the launcher's fetch files; tests
        // expect none left behind.
        return QDir(install.path()).entryList({"[0-9][0-9][0-9][0-9][0-9]*"}, QDir::Files);
    }
    QTemporaryDir served;
    QTemporaryDir install;
    // Members are built in declaration order, so served already has its path when nginx starts
    // serving it.
    NginxServer nginx{served.path()};
    FakeActionHost host;
    // The running jobs write it while the test thread polls it.
    std::atomic<int> jobRuns{0};
    QStringList jobConfigs; // the content host of the record each job was made with
};

TEST_F(ActionManagerTest, MissingGameGoesThroughConfigToDownload)
{
    ASSERT_TRUE(nginx.isRunning());
    CActionManager manager(host, recordingFactory());
    manager.Worker().SetStartCheckMs(20);
    stepUntilIdle(manager);
    EXPECT_EQ(manager.State(), ACT_DOWNLOAD);
    EXPECT_EQ(host.timersArmed, 2) << "WAIT and CONFIG each arm the next step; DOWNLOAD hands over a job";
    EXPECT_EQ(host.modes, std::vector<int>{DISPLAY_DOWNLOAD});
    EXPECT_TRUE(waitForJobRuns(1));
    EXPECT_EQ(manager.Config().rootUrl, QStringLiteral("content.example/root"));
    EXPECT_EQ(manager.Config().run64Bit, QStringLiteral("Game64"));
    EXPECT_EQ(jobConfigs, QStringList{QStringLiteral("content.example/root")})
        << "the job is made with the record the first step read";
    // The tally holds exactly one fetch: the served Config.ini, counted by its size in bytes.
    EXPECT_EQ(host.fetched.Bytes(), QFileInfo(served.filePath("game/config/Config.ini")).size())
        << "the run's tally holds what its start fetched";
    const QString log = TestLogText();
    // The log writes each message as "[MSG] " plus the text and a CR LF, so each line is matched
    // whole.
    for (const char* line : {"Action manager ACT_WAIT flow start.", "Get required data is start.",
                             "Check installed.", "Required files is not to directory.",
                             "Action manager ACT_WAIT flow end.", "Action manager ACT_CONFIG flow start."})
        EXPECT_TRUE(log.contains(QStringLiteral("[MSG] %1\r\n").arg(line))) << line;
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(ActionManagerTest, RepairMarkerSelectsTheRepairLook)
{
    // An empty marker file is enough to switch the look to repair; its contents are never read.
    WriteBytes(install.filePath("config.filecheck"), "");
    CActionManager manager(host, recordingFactory());
    manager.Worker().SetStartCheckMs(20);
    stepUntilIdle(manager);
    EXPECT_EQ(host.modes, std::vector<int>{DISPLAY_REPAIR});
}

TEST_F(ActionManagerTest, InstalledGameGoesToPatch)
{
    // A version.dat of "3" makes the game count as installed, so the first step chooses patch over
    // download.
    WriteBytes(install.filePath("version.dat"), "3\n");
    CActionManager manager(host, recordingFactory());
    manager.Worker().SetStartCheckMs(20);
    stepUntilIdle(manager);
    EXPECT_EQ(manager.State(), ACT_PATCH);
    EXPECT_EQ(host.modes, std::vector<int>{DISPLAY_PATCH});
    EXPECT_TRUE(waitForJobRuns(1));
}

TEST_F(ActionManagerTest, UninstallModeAsksAndHonoursTheAnswer)
{
    struct Case {
        bool installed;
        int answer;
        int expectedRuns;
        std::vector<int> modes;
    };
    // Answering no runs no job, shows no look and ends the launcher; answering yes shows the
    // uninstall look and runs one job.
    const Case cases[] = {{true, MSGBOX_NO, 0, {}}, {true, MSGBOX_YES, 1, {DISPLAY_UNINSTALL}}};
    for (const Case& c : cases) {
        // Each case gets a fresh host, so its boxes, modes and end count start empty; jobRuns is
        // reset by hand.
        FakeActionHost h;
        h.installFolder = install.path();
        h.service.launcherDomain = nginx.hostSetting();
        h.uninstall = true;
        h.answer = c.answer;
        jobRuns = 0;
        WriteBytes(install.filePath("version.dat"), "3\n");
        {
            CActionManager manager(h, recordingFactory());
            manager.Worker().SetStartCheckMs(20);
            // The same loop as stepUntilIdle, written out because that helper steps the fixture's
            // host, not h.
            int armed = -1;
            while (h.timersArmed != armed && h.ended == 0) {
                armed = h.timersArmed;
                manager.OnStep();
            }
            ASSERT_EQ(h.boxes.size(), 1u);
            EXPECT_EQ(h.boxes[0].kind, MSGBOX_ASK);
            EXPECT_EQ(h.boxes[0].message.Key(), TEXT_UNINSTALL_QUESTION);
            EXPECT_TRUE(h.boxes[0].applicationWindow);
            EXPECT_EQ(h.modes, c.modes);
            if (c.expectedRuns > 0) {
                QDeadlineTimer deadline(5000);
                while (jobRuns < 1 && !deadline.hasExpired())
                    QThread::msleep(5);
            } else {
                EXPECT_EQ(h.ended, 1) << "no closes the launcher";
            }
            EXPECT_EQ(jobRuns, c.expectedRuns);
        }
        // Whatever the answer, the version.dat written before the case is still in the install
        // folder.
        EXPECT_TRUE(QFile::exists(install.filePath("version.dat")));
    }
}

TEST_F(ActionManagerTest, ErrorStopsShowTheirCodeWithTheirWindowFlag)
{
    struct Case {
        const char* name;
        bool uninstall;
        bool serverUp;
        int code;
        bool applicationWindow;
    };
    // 305 is shown over the application window, 302 is not; the unreachable case points the host
    // at a loopback port taken from FreeLoopbackPort.
    const Case cases[] = {
        {"uninstall without a game", true, true, 305, true},
        {"Config.ini unreachable", false, false, 302, false},
    };
    for (const Case& c : cases) {
        FakeActionHost h;
        h.uninstall = c.uninstall;
        h.service.launcherDomain =
            c.serverUp ? nginx.hostSetting() : QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
        h.installFolder = install.path();
        h.sessionId = QStringLiteral("S1");
        CActionManager manager(h, recordingFactory());
        manager.Worker().SetStartCheckMs(20);
        // One step is enough: each error stops the run on the first step, arms no timer and stops
        // the time checks.
        manager.OnStep();
        ASSERT_EQ(h.boxes.size(), 1u) << c.name;
        EXPECT_EQ(h.boxes[0].kind, MSGBOX_INFO) << c.name;
        EXPECT_EQ(h.boxes[0].message.Code(), c.code) << c.name;
        EXPECT_EQ(h.boxes[0].applicationWindow, c.applicationWindow) << c.name;
        ASSERT_EQ(h.events.size(), 1u) << c.name;
        EXPECT_EQ(h.events[0].name, QStringLiteral("error_%1").arg(c.code)) << c.name;
        EXPECT_EQ(h.ended, 1) << c.name;
        EXPECT_EQ(h.timeChecksStopped, 1) << c.name;
        EXPECT_EQ(h.timersArmed, 0) << c.name;
    }
    // Both messages come from the shared log, so they are checked once, after the loop.
    EXPECT_TRUE(TestLogText().contains("[MSG] Get required data is failed.\r\n"));
    EXPECT_TRUE(TestLogText().contains("[MSG] Installation was wrong. Can not be uninstall.\r\n"));
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(ActionManagerTest, StepExceptionIsLoggedAndLeavesTheState)
{
    WriteBytes(install.filePath("version.dat"), "3\n");
    // Only the patch slot is set. With version.dat present, the first step moves to patch and the
    // second step calls the maker, which throws.
    WorkItemFactory throwing;
    throwing.patch = [](CWorkProgress*, const RequiredData&) -> CWorkImp* {
        throw std::runtime_error("no memory for the job");
    };
    CActionManager manager(host, throwing);
    manager.Worker().SetStartCheckMs(20);
    manager.OnStep();
    ASSERT_EQ(manager.State(), ACT_PATCH);
    const int armed = host.timersArmed;
    // The exception is caught and logged. The state stays at patch and no timer is armed, so the
    // run halts instead of crashing.
    manager.OnStep();
    EXPECT_EQ(manager.State(), ACT_PATCH);
    EXPECT_EQ(host.timersArmed, armed);
    EXPECT_TRUE(TestLogText().contains("[MSG] action try error message is no memory for the job.\r\n"));
}

// A page may send its token at any time: only a game that is ready to play is started.
TEST_F(ActionManagerTest, PlayRunsTheFlowWithTheTokenOnlyWhileTheGameIsReady)
{
    const QString ignored = QStringLiteral("The page's play token is ignored: the game is not ready");
    const qsizetype ignoredBefore = TestLogText().count(ignored);
    // An empty factory is enough, since no step runs here.
    CActionManager manager(host, {});
    QStringList tokens;
    manager.SetPlayFlow([&](const QString& token) { tokens << token; });
    // SetState forces each state without stepping. The five states other than ready each log the
    // ignore message once, and only ready's token reaches the play flow.
    for (const int state : {ACT_WAIT, ACT_CONFIG, ACT_DOWNLOAD, ACT_PATCH, ACT_UNINSTALL, ACT_READY}) {
        manager.SetState(state);
        manager.Play(QStringLiteral("T-%1").arg(state));
    }
    EXPECT_EQ(tokens, QStringList{QStringLiteral("T-%1").arg(ACT_READY)});
    EXPECT_EQ(TestLogText().count(ignored) - ignoredBefore, 5);
}

TEST_F(ActionManagerTest, RequiredDataToleratesEmptyAndHtmlAnswers)
{
    FaultServer faults(served.path());
    ASSERT_TRUE(faults.isRunning());
    WriteBytes(served.filePath("empty/Config.ini"), "");
    // The rule gives /html/Config.ini its "html" mode. The rootUrl of "never" in the file never
    // shows up, because rootUrl stays empty.
    faults.setRules(R"({"/html/Config.ini": {"mode": "html"}})");
    WriteBytes(served.filePath("html/Config.ini"), "[COMMON]\nCOMMON.ROOT.URL=never\n");
    for (const char* sub : {"/empty", "/html"}) {
        const std::optional<RequiredData> config =
            LoadRequiredData(install.path(), faults.hostSetting(), sub);
        // An empty or HTML answer still gives a record, with no rootUrl and the problem noted;
        // only a missing file gives no record.
        ASSERT_TRUE(config) << sub;
        EXPECT_EQ(config->rootUrl, QString()) << sub;
        EXPECT_TRUE(config->contentHostProblem.contains(QLatin1String("names no content host"))) << sub;
    }
    EXPECT_FALSE(LoadRequiredData(install.path(), faults.hostSetting(), "/missing"));
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

// Files of the game named like the launcher's fetches (digits only) are the game's: loading the
// configuration, which clears what cut-off runs left, and its own fetch leave them as they are.
TEST_F(ActionManagerTest, GameFilesNamedLikeFetchesStay)
{
    // All three names match the fetch-file pattern, one of them in a subfolder, yet loading must
    // leave each one in place.
    const Tree game{{"20240101", "the game's"}, {"00042", "the game's"}, {"bin/31337", "the game's"}};
    WriteTree(install.path(), game);
    const std::optional<RequiredData> config =
        LoadRequiredData(install.path(), nginx.hostSetting(), "/game/config");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->run64Bit, QStringLiteral("Game64"));
    EXPECT_FALSE(LoadRequiredData(install.path(), nginx.hostSetting(), "/missing"));
    // ReadTree lists the subfolder as "bin/" with no contents.
    EXPECT_EQ(
        ReadTree(install.path()),
        (Tree{
            {"20240101", "the game's"}, {"00042", "the game's"}, {"bin/", {}}, {"bin/31337", "the game's"}}));
}

// The launcher fetches Config.ini while its start-up goes on; the first step reads what was fetched then,
// not the server's file of the moment, and a fetch that failed stops the run with the file named.
TEST_F(ActionManagerTest, ConfigurationFetchedAheadIsWhatTheFirstStepReads)
{
    ASSERT_TRUE(nginx.isRunning());
    WriteBytes(install.filePath("version.dat"), "3\n");
    // Polls nginx's access log for up to ten seconds for the given request line.
    const auto fetched = [this](const char* object) {
        QDeadlineTimer deadline(10000);
        while (!nginx.accessLog().contains(object) && !deadline.hasExpired())
            QThread::msleep(5);
        return nginx.accessLog().contains(object);
    };
    {
        const qint64 servedBytes = QFileInfo(served.filePath("game/config/Config.ini")).size();
        const auto tally = std::make_shared<CFetchTally>();
        // The prefetch starts its fetch when it is built; the test only waits for the GET and
        // calls no method first.
        auto ahead = std::make_shared<CRequiredDataPrefetch>(install.path(), nginx.hostSetting(),
                                                             "/game/config", tally);
        ASSERT_TRUE(fetched("GET /game/config/Config.ini "));
        // The server's file changes after the fetch, so a step that fetched again would read
        // "changed" instead of the first rootUrl.
        WriteBytes(served.filePath("game/config/Config.ini"), "[COMMON]\r\nCOMMON.ROOT.URL=changed\r\n");
        CActionManager manager(host, recordingFactory());
        manager.SetRequiredDataSource([ahead] { return ahead->Load(); });
        manager.Worker().SetStartCheckMs(20);
        stepUntilIdle(manager);
        EXPECT_EQ(manager.State(), ACT_PATCH);
        EXPECT_EQ(manager.Config().rootUrl, QStringLiteral("content.example/root"));
        // Exactly one GET: the manager's required-data source reads the copy fetched ahead.
        EXPECT_EQ(nginx.accessLog().count("GET /game/config/Config.ini "), 1);
        EXPECT_EQ(tally->Bytes(), servedBytes) << "the start's tally counts the fetch made ahead";
        EXPECT_EQ(host.fetched.Bytes(), 0u) << "and no fetch of its own";
        EXPECT_TRUE(waitForJobRuns(1));
    }
    EXPECT_TRUE(temporaryFiles().isEmpty());

    auto missing = std::make_shared<CRequiredDataPrefetch>(install.path(), nginx.hostSetting(), "/missing");
    // For a missing file the access log shows a HEAD request for /missing/Config.ini.
    ASSERT_TRUE(fetched("HEAD /missing/Config.ini ")) << nginx.accessLog().toStdString();
    FakeActionHost failing;
    failing.installFolder = install.path();
    failing.service.launcherDomain = nginx.hostSetting();
    CActionManager manager(failing, recordingFactory());
    manager.SetRequiredDataSource([missing] { return missing->Load(); });
    // One step stops the run with 302, the same code as an unreachable server, and
    // LastFailureCause names the HTTP status and the path.
    manager.OnStep();
    ASSERT_EQ(failing.boxes.size(), 1u);
    EXPECT_EQ(failing.boxes[0].message.Code(), 302);
    EXPECT_TRUE(LastFailureCause().contains("Config.ini could not be fetched: HTTP 404 from http://") &&
                LastFailureCause().contains("/missing/Config.ini"))
        << LastFailureCause().toStdString();
    EXPECT_EQ(failing.ended, 1);
}

TEST_F(ActionManagerTest, LongValuesAreKeptWhole)
{
    // A 412-character value, checked byte for byte after loading, so any cut would fail the test.
    const QByteArray longHost = "cdn.example/" + QByteArray(400, 'p');
    WriteBytes(served.filePath("long/Config.ini"), "[COMMON]\nCOMMON.ROOT.URL=" + longHost + "\n");
    const std::optional<RequiredData> config = LoadRequiredData(install.path(), nginx.hostSetting(), "/long");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->rootUrl, QString::fromLatin1(longHost));
}

} // namespace
