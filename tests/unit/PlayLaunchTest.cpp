/*
 * Tests how the launcher starts the game. It splits the token into arguments by Windows rules,
 * accepts only bare program names, and picks bin or bin64. It tells the game its language through
 * Resource.ini and offers the 32-bit memory expansion. The fixture copies a demo game into bin and
 * bin64 of a temporary install folder. Each launch builds a CActionManager and CPlayFlow around a
 * FakeActionHost, which records message boxes, end calls and page events. The demo game writes
 * launch.txt in the folder it started from, and the tests poll for that file.
 */
#include "FakeActionHost.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/action/ActionManager.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/RequiredData.h"
#include "launcher/play/GameLaunch.h"
#include "launcher/play/MemoryExpansion.h"
#include "launcher/play/PlayFlow.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Backslashes are literal unless a quote follows them. 2n backslashes before a quote give n
// backslashes, and the quote opens or closes a quoted part. 2n+1 give n backslashes and a literal
// quote, so a\\\"b becomes a\"b. Inside quotes, "" gives one literal quote. An empty quoted pair
// makes an empty argument, and an unclosed quote runs to the end.
TEST(CommandLineSplitting, FollowsTheWindowsRuntimeRules)
{
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", {}},
        {"TOKEN", {"TOKEN"}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  and   trail  ", {"lead", "and", "trail"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(x"a b"y)", {"xa by"}},
        {R"(a\b)", {R"(a\b)"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a""b")", {R"(a"b)"}},
        {R"("" x)", {"", "x"}},
        {R"("unterminated quote)", {"unterminated quote"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitCommandLineArguments(text), expected) << text.toStdString();
}

TEST(CommandLineSplitting, OnlyBareFileNamesNameAProgram)
{
    // Leading dots and dots inside a name are allowed. Empty names, "." and "..", and anything
    // with a forward or back slash are refused.
    for (const char* name : {"vs-demo-game", "Game.exe", "game..bin", ".hidden"})
        EXPECT_TRUE(IsBareFileName(QString::fromLatin1(name))) << name;
    for (const char* name : {"", ".", "..", "../game", "bin/game", "..\\game", "/usr/bin/game", "game/"})
        EXPECT_FALSE(IsBareFileName(QString::fromLatin1(name))) << name;
}

// The address space settings of a system a test describes.
class FakeAddressSpace : public platform::IAddressSpaceSettings {
public:
    // Each method answers from the public fields below, so a case can shape the system it
    // describes by setting them.
    bool expansionExists() const override { return exists; }
    uint64_t totalPhysicalMemory() const override { return memory; }
    std::optional<platform::WorkstationVersion> workstationVersion() const override { return version; }
    // Counts calls so a test can check that the expansion was switched on exactly once.
    void enableExpansion() override { ++enabled; }

    bool exists = true;
    // 2 GiB by default, so the memory question is asked unless a case changes this.
    uint64_t memory = 2ull << 30;
    std::optional<platform::WorkstationVersion> version = platform::WorkstationVersion{true, 10, 0};
    int enabled = 0;
};

class PlayLaunchTest : public ::testing::Test {
protected:
    // The log is opened once for the whole suite, so TestLogText can later show what any test
    // logged.
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        config.run32Bit = QStringLiteral("vs-demo-game");
        config.run64Bit = QStringLiteral("vs-demo-game");
        // The game as it comes out of the client container: no file modes.
        for (const char* folder : {"bin", "bin64"}) {
            // WriteBytes leaves the copies without the execute bit. Launching must set it on the
            // chosen program only, and data.bin is the file that must stay plain.
            WriteBytes(install.filePath(QStringLiteral("%1/vs-demo-game").arg(folder)),
                       ReadBytes(VS_DEMO_GAME));
            WriteBytes(install.filePath(QStringLiteral("%1/data.bin").arg(folder)), "data");
        }
    }
    PlayFlowParts parts()
    {
        PlayFlowParts p;
        // Counts how often the flow checks the game options, which happens once per launch.
        p.checkGameOptions = [this] { ++optionChecks; };
        // runs64 is read at call time, so each case can change it before launching.
        p.systemRuns64BitPrograms = [this] { return runs64; };
        p.addressSpace = &addressSpace;
        return p;
    }
    // What the demo game recorded in the folder it was started from, once it has.
    QString waitForRecord(const QString& folder)
    {
        const QString record = install.filePath(folder + "/launch.txt");
        // Waits up to 10 s for the record to appear, then 50 ms more. The file can exist before
        // the game has finished writing it.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(record) && !deadline.hasExpired())
            QThread::msleep(10);
        QThread::msleep(50);
        return QString::fromUtf8(ReadBytes(record));
    }
    void launch(FakeActionHost& host, const QString& token)
    {
        // Each launch builds a fresh manager and flow and hands over the current config. Changes a
        // case makes to config therefore take effect on that launch.
        host.installFolder = install.path();
        CActionManager manager(host, {});
        manager.SetConfig(config);
        CPlayFlow flow(manager, host, parts());
        flow.Launch(token);
    }

    QTemporaryDir install;
    RequiredData config; // the server's Config.ini as the run read it
    FakeAddressSpace addressSpace;
    bool runs64 = true;
    int optionChecks = 0;
};

// bin64 is chosen only when the system runs 64-bit programs and a usable 64-bit name is set. Empty
// or one-character names ("x") fall back to bin. Every start from bin shows one memory question.
// The run's language is written to Resource.ini as SERVICE/RES, and the launcher ends after each
// start.
TEST_F(PlayLaunchTest, BuildChoice)
{
    struct Case {
        const char* name;
        QString run32;
        QString run64;
        bool runs64;
        const char* folder;
        bool memoryQuestion;
        int language; // the run's: the game is told it in Resource.ini
        const char* languageTag;
    };
    const std::vector<Case> cases{
        {"64-bit system, both names", "vs-demo-game", "vs-demo-game", true, "bin64", false, LANG_GERMAN,
         "_DE_"},
        {"64-bit system, no 64-bit name", "vs-demo-game", "", true, "bin", true, LANG_FRENCH, "_FR_"},
        {"64-bit system, a one-character 64-bit name", "vs-demo-game", "x", true, "bin", true, LANG_ENGLISH,
         "_EN_"},
        {"32-bit system", "vs-demo-game", "vs-demo-game", false, "bin", true, LANG_FRENCH, "_FR_"},
    };
    for (const Case& c : cases) {
        // Old records are removed so waitForRecord cannot pick up the file of an earlier case.
        QFile::remove(install.filePath("bin/launch.txt"));
        QFile::remove(install.filePath("bin64/launch.txt"));
        FakeActionHost host;
        // Answering no keeps the expansion off. Each later 32-bit case is then asked again and
        // shows exactly one box.
        host.answer = MSGBOX_NO;
        host.language.Set(c.language);
        config.run32Bit = c.run32;
        config.run64Bit = c.run64;
        runs64 = c.runs64;
        launch(host, "TOKEN-1");
        const QString record = waitForRecord(c.folder);
        EXPECT_TRUE(record.contains(QStringLiteral("current folder: %1\n").arg(install.filePath(c.folder))))
            << c.name << "\n"
            << record.toStdString();
        EXPECT_EQ(host.boxes.size(), c.memoryQuestion ? 1u : 0u) << c.name;
        EXPECT_EQ(host.ended, 1) << c.name;
        EXPECT_EQ(CINIConfig(install.filePath("Resource.ini")).GetString("SERVICE", "RES"),
                  QLatin1String(c.languageTag))
            << c.name;
    }
    // Four cases make four launches, each checking the options once.
    EXPECT_EQ(optionChecks, 4);
}

// The record lists argv[0] and then each argument in brackets. argv[0] is the absolute path of the
// program in bin64. A 5003-character token must arrive intact.
TEST_F(PlayLaunchTest, TokenArrivesAsTheGameWouldReceiveItAndOnlyTheProgramBecomesExecutable)
{
    const QString longToken = QString(5000, QLatin1Char('T')) + QStringLiteral("END");
    const std::vector<std::pair<QString, QString>> cases{
        {"SIMPLE-TOKEN", "[SIMPLE-TOKEN]"},
        {"two words", "[two] [words]"},
        {R"(quoted "a b" tail)", "[quoted] [a b] [tail]"},
        {longToken, "[" + longToken + "]"},
    };
    for (const auto& [token, arguments] : cases) {
        QFile::remove(install.filePath("bin64/launch.txt"));
        FakeActionHost host;
        launch(host, token);
        const QString record = waitForRecord("bin64");
        const QString program = install.filePath("bin64/vs-demo-game");
        EXPECT_TRUE(record.contains(QStringLiteral("command line: [%1] %2\n").arg(program, arguments)))
            << record.left(300).toStdString();
        // The default fake system runs 64-bit programs, so no memory question is asked.
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(host.ended, 1);
    }
    EXPECT_TRUE(QFileInfo(install.filePath("bin64/vs-demo-game")).isExecutable());
    EXPECT_FALSE(QFileInfo(install.filePath("bin64/data.bin")).isExecutable());
    // Each test gets a fresh install folder, and the bin copy was never started in this one, so it
    // keeps no execute bit.
    EXPECT_FALSE(QFileInfo(install.filePath("bin/vs-demo-game")).isExecutable());
}

TEST_F(PlayLaunchTest, FailuresShowMessage800)
{
    // A program placed where "../" would lead must never run.
    WriteBytes(install.filePath("escaped"), ReadBytes(VS_DEMO_GAME));
    // The planted program is made executable, so only the name check can stop it from running.
    QFile::setPermissions(install.filePath("escaped"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        const char* name;
        QString program;
        QString token;
        bool closes;
        bool pageReport;
    };
    // An empty token shows the box but leaves the launcher open and sends no page event. Any bad
    // or missing program shows the box, ends the launcher and sends one error_800 event.
    const std::vector<Case> cases{
        {"empty token: the launcher stays open", "vs-demo-game", "", false, false},
        {"a path instead of a name", "../escaped", "T", true, true},
        {"an absolute path", install.filePath("escaped"), "T", true, true},
        {"a program that is not there", "missing-game", "T", true, true},
    };
    for (const Case& c : cases) {
        FakeActionHost host;
        config.run64Bit = c.program;
        launch(host, c.token);
        ASSERT_EQ(host.boxes.size(), 1u) << c.name;
        EXPECT_EQ(host.boxes[0].kind, MSGBOX_INFO) << c.name;
        EXPECT_EQ(host.boxes[0].message.Code(), 800) << c.name;
        EXPECT_EQ(host.ended, c.closes ? 1 : 0) << c.name;
        ASSERT_EQ(host.events.size(), c.pageReport ? 1u : 0u) << c.name;
        if (c.pageReport) {
            EXPECT_EQ(host.events[0].name, QStringLiteral("error_800")) << c.name;
        }
    }
    // Gives a wrongly started program time to write its record before its absence is checked.
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(install.filePath("launch.txt"))) << "the program outside bin64 ran";
}

// OfferMemoryExpansion asks only when all of these hold: memory is below
// kMemoryExpansionThreshold, the version can be read and is recent enough, and the setting exists.
// A yes enables the expansion once and stores BCDedit=true in launcher.config, and later calls
// never ask again. So the answers no, no, yes, no, no give three questions.
TEST_F(PlayLaunchTest, MemoryExpansionQuestion)
{
    struct Case {
        const char* name;
        uint64_t memory;
        std::optional<platform::WorkstationVersion> version;
        bool exists;
        std::vector<int> answers; // one per 32-bit start
        int questions;
        bool enabled;
    };
    const platform::WorkstationVersion win10{true, 10, 0};
    const std::vector<Case> cases{
        {"2 GiB asks until yes, then never",
         2ull << 30,
         win10,
         true,
         {MSGBOX_NO, MSGBOX_NO, MSGBOX_YES, MSGBOX_NO, MSGBOX_NO},
         3,
         true},
        {"4 GiB never asks", 4ull << 30, win10, true, {MSGBOX_YES, MSGBOX_YES}, 0, false},
        {"just below the threshold asks", kMemoryExpansionThreshold - 1, win10, true, {MSGBOX_NO}, 1, false},
        {"an unreadable version never asks",
         2ull << 30,
         std::nullopt,
         true,
         {MSGBOX_YES, MSGBOX_YES},
         0,
         false},
        {"an old NT system never asks",
         2ull << 30,
         platform::WorkstationVersion{true, 5, 1},
         true,
         {MSGBOX_YES},
         0,
         false},
        {"a system without the setting never asks", 2ull << 30, win10, false, {MSGBOX_YES}, 0, false},
    };
    for (const Case& c : cases) {
        // The stored yes would carry over between cases, so every case starts without
        // launcher.config.
        QFile::remove(install.filePath("launcher.config"));
        // Resetting the whole fake also sets its enabled counter back to zero.
        addressSpace = {};
        addressSpace.memory = c.memory;
        addressSpace.version = c.version;
        addressSpace.exists = c.exists;
        int questions = 0;
        for (int answer : c.answers) {
            FakeActionHost host;
            host.answer = answer;
            OfferMemoryExpansion(host, install.path(), addressSpace);
            for (const auto& box : host.boxes)
                questions += box.kind == MSGBOX_ASK && box.message.Key() == TEXT_MEMORY_EXPANSION_QUESTION;
        }
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(addressSpace.enabled, c.enabled ? 1 : 0) << c.name;
        EXPECT_EQ(
            CINIConfig(install.filePath("launcher.config")).GetBool("LAUNCHER.CONFIG", "BCDedit", false),
            c.enabled)
            << c.name;
    }
    // The case with an unreadable version logs this line, spelled as here.
    EXPECT_TRUE(TestLogText().contains("Get winodw version error."));
}

// On the machine running the tests, the real settings lead to no question even with yes as the
// answer, and the call returns true.
TEST_F(PlayLaunchTest, ThisSystemHasNothingToAsk)
{
    const auto system = platform::makeSystemAddressSpaceSettings();
    FakeActionHost host;
    host.answer = MSGBOX_YES;
    EXPECT_TRUE(OfferMemoryExpansion(host, install.path(), *system));
    EXPECT_TRUE(host.boxes.empty());
}

} // namespace
