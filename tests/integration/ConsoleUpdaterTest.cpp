// The console updater as a new user meets it: its command line, its start-up failures with their causes,
// answers piped on standard input, the log folder it keeps and the totals it reports, against the demo
// publisher's site on a real nginx.

#include "DemoSiteFixture.h"
#include "TestProcess.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {

class ConsoleUpdaterTest : public DemoSiteTest {
protected:
    // Only names matching launcher_*.log are listed, so other files a player keeps in the Log
    // folder, such as notes.txt below, never count toward the totals checked.
    QStringList logNames() const { return QDir(game() + "/Log").entryList({"launcher_*.log"}, QDir::Files); }
};

struct CommandLineCase {
    const char* name;
    QStringList arguments; // "GAME" stands for the install folder, "MISSING" for a folder that is not there
    int exitCode;
    const char* expected;
};

TEST_F(ConsoleUpdaterTest, CommandLineIsCheckedBeforeAnythingIsTouched)
{
    // The bare folder exists but has no DefaultService.ini, so its case gets past the existence
    // check and fails on the missing file instead.
    QDir().mkpath(work.filePath("bare"));
    // Usage errors end with exit code 2, while --version and --help print their text and end with
    // 0.
    const std::vector<CommandLineCase> cases = {
        {"version", {"--version"}, 0, "vs-update 1.0.0."},
        {"help", {"--help"}, 0, "usage: vs-update --dir DIR"},
        {"unknown option", {"--dir", "GAME", "--bogus"}, 2, "Unknown option 'bogus'"},
        {"unknown command", {"frobnicate", "--dir", "GAME"}, 2, "unknown command 'frobnicate'"},
        {"no folder", {"--yes"}, 2, "--dir is required"},
        {"yes and no", {"--dir", "GAME", "--yes", "--no"}, 2, "exclude each other"},
        {"language", {"--dir", "GAME", "--lang", "es"}, 2, "--lang takes en, fr or de, not 'es'"},
        {"missing folder", {"--dir", "MISSING"}, 2, "does not exist"},
        {"no DefaultService.ini", {"--dir", "BARE"}, 2, "has no DefaultService.ini"},
    };
    // The cases run one after another against the same folders, so the checks after the loop cover
    // every refused command line together.
    for (const CommandLineCase& c : cases) {
        QStringList arguments = c.arguments;
        // The placeholders are replaced as substrings of each argument, and BARE becomes the
        // folder made above.
        arguments.replaceInStrings("GAME", game());
        arguments.replaceInStrings("MISSING", work.filePath("missing"));
        arguments.replaceInStrings("BARE", work.filePath("bare"));
        const UpdaterRun result = run(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QLatin1String(c.expected))) << c.name << "\n"
                                                                       << result.output.toStdString();
    }
    // Refused folders are left as they were: nothing created, no log.
    EXPECT_FALSE(QFileInfo::exists(work.filePath("missing")));
    // Neither the missing folder nor the bare one gets a Log folder, and the game folder gets none
    // either, because every command line is refused before a log is opened.
    EXPECT_FALSE(QFileInfo::exists(work.filePath("bare/Log")));
    EXPECT_FALSE(QFileInfo::exists(game() + "/Log"));
    // An empty access log shows that none of these command lines sent any request to the server.
    EXPECT_EQ(nginx->accessLog(), QString());
}

TEST_F(ConsoleUpdaterTest, StartupFailuresNameWhatWasFetchedAndWhy)
{
    const QString config = configFolder() + "/Config.ini";
    // The port comes from FreeLoopbackPort and no server is started on it, so the first case
    // expects the connection to fail.
    const int closedPort = FreeLoopbackPort();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString cause;
    };
    const std::vector<Case> cases = {
        {"missing server",
         [&] {
             WriteBytes(game() + "/DefaultService.ini",
                        QStringLiteral("[SERVICE]\r\nTYPE=REAL\r\n[REAL]\r\nLAUNCHER_DOMAIN=127.0.0.1:%1/"
                                       "vessaria/service/live001\r\n")
                            .arg(closedPort)
                            .toUtf8());
         },
         QStringLiteral("cause: the service configuration Config.ini could not be fetched: "
                        "http://127.0.0.1:%1/vessaria/service/live001/game/config/Config.ini: "
                        "Couldn't connect to server")
             .arg(closedPort)},
        {"404 Config.ini",
         [&] {
             // The site's DefaultService.ini points at the running server on the fixture's port.
             // Config.ini is renamed away so that this server answers 404 for it.
             QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
             QFile::rename(config, config + ".away");
         },
         QStringLiteral("cause: the service configuration Config.ini could not be fetched: HTTP 404 from "
                        "http://127.0.0.1:%1/vessaria/service/live001/game/config/Config.ini")
             .arg(port)},
    };
    // Each case starts without DefaultService.ini and without a Log folder, so the log searched
    // afterwards was written by this run alone.
    for (const Case& c : cases) {
        QFile::remove(game() + "/DefaultService.ini");
        QDir(game() + "/Log").removeRecursively();
        c.arrange();
        const UpdaterRun result = update();
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // Only the first line of message 302 is compared, because the table entry can span several
        // lines. The message must follow the "error 302: " prefix.
        EXPECT_TRUE(result.output.contains("error 302: " + Lookup(LANG_ENGLISH, 302).section('\n', 0, 0)))
            << c.name << "\n"
            << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(c.cause)) << c.name << "\n" << result.output.toStdString();
        // The cause must appear in the log file as well as on the console, in the same words.
        EXPECT_TRUE(logText().contains(c.cause)) << c.name << "\n" << logText().toStdString();
    }
}

TEST_F(ConsoleUpdaterTest, LanguageComesFromTheOptionThenFromLang)
{
    // With Config.ini gone, every run fails with error 302. The first line of that message, in the
    // language chosen, shows which language the updater picked.
    QFile::rename(configFolder() + "/Config.ini", configFolder() + "/Config.ini.away");
    struct Case {
        const char* lang;
        QStringList extra;
        int language;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", {}, LANG_GERMAN},
        {"fr_FR.UTF-8", {}, LANG_FRENCH},
        {"C", {}, LANG_ENGLISH},
        {"de_DE.UTF-8", {"--lang", "fr"}, LANG_FRENCH},
    };
    for (const Case& c : cases) {
        // Each run gets the fixture's environment with only LANG changed. A LANG of "C" gives
        // English.
        QProcessEnvironment env = environment();
        env.insert("LANG", c.lang);
        // In the last case LANG asks for German but --lang fr is passed, and French must win.
        const UpdaterRun result = finish(startUpdater(QStringList{"--dir", game()} + c.extra, env));
        const QString expected = Lookup(c.language, 302).section('\n', 0, 0);
        EXPECT_TRUE(result.output.contains(expected)) << c.lang << "\n" << result.output.toStdString();
    }
}

TEST_F(ConsoleUpdaterTest, PipedAnswersDecideTheUninstall)
{
    // A full install first gives the uninstall something to remove. The prompt must be shown every
    // time.
    ASSERT_EQ(update().exitCode, 0);
    struct Case {
        const char* name;
        QByteArray input;
        bool removed;
    };
    // The last case removes the game; the ones before must leave it.
    const std::vector<Case> cases = {
        {"nothing piped", QByteArray(""), false},
        {"no", "n\n", false},
        {"anything else", "maybe\n", false},
        {"yes", "y\n", true},
    };
    for (const Case& c : cases) {
        // The input is piped to standard input. An empty pipe, "n" and any other answer keep the
        // game; only "y" removes it. All four cases end with exit code 0.
        const UpdaterRun result = run({"--dir", game(), "--uninstall"}, c.input);
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("Are you sure to uninstall")) << c.name;
        EXPECT_EQ(result.output.contains("Uninstall is Complete."), c.removed) << c.name << "\n"
                                                                               << result.output.toStdString();
        // The first archive serves as the marker: it is still there until the "y" case runs.
        EXPECT_EQ(QFile::exists(game() + "/Jrc/JRD00001.JRC"), !c.removed) << c.name;
    }
}

TEST_F(ConsoleUpdaterTest, ReadOnlyFolderIsRefusedWithTheSystemsReason)
{
    // Root writes anywhere: the updater then runs as an unprivileged user, as a player would.
    QProcessEnvironment env = environment();
    QString program = QStringLiteral(VS_UPDATE);
    QStringList arguments{"--dir", game(), "--yes"};
    // As root, permission bits would not stop the write. So setpriv reruns the updater as uid and
    // gid 65534 with no supplementary groups. The work folder gains read and execute for others so
    // that user can reach the game folder.
    if (::geteuid() == 0) {
        arguments.prepend(program);
        arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + arguments;
        program = QStringLiteral("setpriv");
        QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFileDevice::ExeOther |
                                               QFileDevice::ReadOther);
    }
    // Owner and others keep read and execute but lose write. Creating anything in the game folder
    // then fails with EACCES, whose text is "Permission denied".
    QFile::setPermissions(game(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    QProcess process;
    EndWithTestProgram(process);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The run must end within 60 seconds. Its standard error is merged into the output that is
    // read.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("cannot write in " + game() + ": Permission denied")) << output.toStdString();
    // Owner write is given back so the folder can be changed again after the test.
    QFile::setPermissions(game(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The write check comes before the log is opened, so no Log folder appears.
    EXPECT_FALSE(QFileInfo::exists(game() + "/Log"));
}

TEST_F(ConsoleUpdaterTest, OnlyTheLastTwentyLogsAreKept)
{
    QDir().mkpath(game() + "/Log");
    // The old logs are named with seconds 00 to 24, zero-padded to two digits. For example, i = 5
    // gives launcher_20200101_000005_7.log.
    for (int i = 0; i < 25; ++i)
        WriteBytes(game() + QStringLiteral("/Log/launcher_20200101_0000%1_7.log").arg(i, 2, 10, QChar('0')),
                   "old");
    WriteBytes(game() + "/Log/notes.txt", "the player's own file");
    const UpdaterRun result = update({"--verbose"});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QStringList logs = logNames();
    // 25 old logs plus this run's log make 26. Keeping 20 means six are deleted. Since names sort
    // oldest first, 000000 to 000005 go and 000006 to 000024 (19 logs) stay beside the new one.
    EXPECT_EQ(logs.size(), 20);
    // The oldest went, this run's log stays, and nothing else in the folder is touched.
    EXPECT_FALSE(logs.contains("launcher_20200101_000005_7.log"));
    EXPECT_TRUE(logs.contains("launcher_20200101_000024_7.log"));
    EXPECT_TRUE(logs.contains("launcher_20200101_000006_7.log"));
    EXPECT_TRUE(QFile::exists(game() + "/Log/notes.txt"));
    // The startup record in this run's log shows the newest log is the one kept.
    EXPECT_TRUE(logText().contains("OrvaneGame Global Launcher is started."));
    // --verbose mirrors the same records to standard error.
    EXPECT_TRUE(result.output.contains("log: OrvaneGame Global Launcher is started."))
        << result.output.toStdString();
}

TEST_F(ConsoleUpdaterTest, EachJobEndsWithItsRealTotalsAndTheRunWithASummary)
{
    // An empty folder: the download's last line shows everything of everything in binary units and what
    // came over the wire, which is all of it.
    const UpdaterRun fresh = update();
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output.toStdString();
    // The three captures are the bytes done, the total and the bytes fetched. On an empty folder
    // everything is downloaded, so all three must be equal.
    const QRegularExpression downloadEnd(
        R"(100%  download  ([0-9.]+ MiB) of ([0-9.]+ MiB)  ([0-9.]+ MiB) fetched)");
    const QRegularExpressionMatch download = downloadEnd.match(fresh.output);
    ASSERT_TRUE(download.hasMatch()) << fresh.output.toStdString();
    EXPECT_EQ(download.captured(1), download.captured(2));
    EXPECT_EQ(download.captured(1), download.captured(3));
    EXPECT_TRUE(fresh.output.contains("100%  patch  up to date")) << fresh.output.toStdString();
    // The demo site publishes three archives, and each run below reports checking all three.
    EXPECT_TRUE(fresh.output.contains("100%  archive check  3 of 3 archives")) << fresh.output.toStdString();
    EXPECT_TRUE(QRegularExpression(R"(done [0-9.]+ s: [0-9.]+ MiB downloaded, 3 archives checked\n)")
                    .match(fresh.output)
                    .hasMatch())
        << fresh.output.toStdString();

    // Version 1 patched to 3: the patch job ends at its whole size, and two patches are counted.
    QDir(game()).removeRecursively();
    QDir().mkpath(game());
    QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    installVersion(1);
    const UpdaterRun patched = update();
    ASSERT_EQ(patched.exitCode, 0) << patched.output.toStdString();
    const QRegularExpressionMatch patch =
        QRegularExpression(R"(100%  patch  ([0-9.]+ [KM]iB) of ([0-9.]+ [KM]iB)  in )").match(patched.output);
    ASSERT_TRUE(patch.hasMatch()) << patched.output.toStdString();
    EXPECT_EQ(patch.captured(1), patch.captured(2));
    EXPECT_TRUE(QRegularExpression(
                    R"(done [0-9.]+ s: [0-9.]+ [KM]iB downloaded, 2 patches applied, 3 archives checked)")
                    .match(patched.output)
                    .hasMatch())
        << patched.output.toStdString();

    // Up to date: only the small server files come over the network; no skipped byte counts as fetched.
    const UpdaterRun again = update();
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    // The up-to-date run's total prints as a whole number of plain bytes, the unit the regex
    // allows for only the small server files.
    EXPECT_TRUE(QRegularExpression(R"(done [0-9.]+ s: [0-9]+ B downloaded, 3 archives checked)")
                    .match(again.output)
                    .hasMatch())
        << again.output.toStdString();
}

TEST_F(ConsoleUpdaterTest, VerifyFindsDamageAndRepairFetchesOnlyThoseFilesBytes)
{
    // After a full install, a verify must find nothing and exit 0.
    ASSERT_EQ(update().exitCode, 0);
    const UpdaterRun clean = run({"--dir", game(), "--verify"});
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains(", 0 damaged or missing")) << clean.output.toStdString();

    const QString map = "data/maps/town.map";
    const QString archive = "Jrc/JRD00002.JRC";
    // One file is deleted and one bit of byte 5000 in an archive is flipped. The archive keeps its
    // size, so only a content comparison can find the damage.
    QFile::remove(game() + '/' + map);
    QByteArray damaged = ReadBytes(game() + '/' + archive);
    damaged[5000] = static_cast<char>(damaged[5000] ^ 0x01);
    WriteBytes(game() + '/' + archive, damaged);
    const UpdaterRun found = run({"--dir", game(), "--verify"});
    // Verify ends with exit code 1 when anything is damaged or missing, and names each file with
    // its reason.
    EXPECT_EQ(found.exitCode, 1) << found.output.toStdString();
    EXPECT_TRUE(found.output.contains(map + ": missing")) << found.output.toStdString();
    EXPECT_TRUE(found.output.contains(archive + ": content differs")) << found.output.toStdString();
    EXPECT_TRUE(found.output.contains(", 2 damaged or missing")) << found.output.toStdString();
    // Verifying changes nothing: a player decides whether to repair.
    EXPECT_FALSE(QFile::exists(game() + '/' + map));
    EXPECT_EQ(ReadBytes(game() + '/' + archive), damaged);
    // version.dat is still present, so verify did not treat the install as gone.
    EXPECT_TRUE(QFile::exists(game() + "/version.dat"));

    // fileBytesAsked is read before and after the repair. The difference must be exactly the two
    // files' published sizes, so nothing else was refetched.
    const uint64_t before = fileBytesAsked();
    const UpdaterRun repaired = run({"--dir", game(), "--repair"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.output.toStdString();
    EXPECT_TRUE(repaired.output.contains("Repairing the game client")) << repaired.output.toStdString();
    EXPECT_TRUE(repaired.output.contains("ready 3")) << repaired.output.toStdString();
    // Only the two files' bytes came from the container (the server's log says what was asked for).
    const Tree published = version(3);
    EXPECT_EQ(fileBytesAsked() - before,
              static_cast<uint64_t>(published.at(map).size() + published.at(archive).size()));
    // The repaired tree matches version 3 in full. A second verify passes and a second repair
    // finds nothing to do.
    EXPECT_EQ(gameFiles(), published);
    EXPECT_EQ(run({"--dir", game(), "--verify"}).exitCode, 0);
    EXPECT_TRUE(run({"--dir", game(), "--repair"}).output.contains("nothing to repair"));
}

// A service configuration that is not text (here compressed) names no content host: the failure of the
// download that follows says so, instead of naming an empty address.
TEST_F(ConsoleUpdaterTest, ConfigurationWithoutAContentHostIsNamedAsTheCause)
{
    // The file holds a compressed header followed by random bytes, so no COMMON.ROOT.URL can be
    // read from it.
    WriteBytes(configFolder() + "/Config.ini",
               QByteArray::fromHex("1f8b0800000000000003") + RandomBytes(3000, 8));
    const UpdaterRun result = update();
    EXPECT_EQ(result.exitCode, 1) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(
        QStringLiteral("cause: http://127.0.0.1:%1/vessaria/service/live001/game/config/Config.ini names no "
                       "content host (COMMON.ROOT.URL); it holds gzip-compressed data")
            .arg(port)))
        << result.output.toStdString();
}

// A web server restart of a few seconds as a run starts costs it nothing: its requests pause between their
// attempts until the server is back.
TEST_F(ConsoleUpdaterTest, ServerRestartAsAVerifyStartsCostsNothing)
{
    // The install must finish while the server is up. Resetting nginx stops it before the verify
    // starts.
    ASSERT_EQ(update().exitCode, 0);
    nginx.reset();
    std::unique_ptr<QProcess> verify(startUpdater({"--dir", game(), "--verify"}, environment()));
    // The verify starts while nothing listens and keeps retrying. The server returns about two
    // seconds later.
    QThread::msleep(2000);
    startServer();
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    // release hands the process to finish, so the unique_ptr no longer owns it.
    const UpdaterRun verified = finish(verify.release());
    EXPECT_EQ(verified.exitCode, 0) << verified.output.toStdString();
    EXPECT_TRUE(verified.output.contains(", 0 damaged or missing")) << verified.output.toStdString();
}

// A run cut off (Ctrl-C, or the server gone) says so; the rerun ends with the tree an uninterrupted run
// gives, and a patch that was half fetched is continued from the bytes already held.
TEST_F(ConsoleUpdaterTest, InterruptedRunsSaySoAndARerunContinuesToTheSameTree)
{
    // The patch has to exceed 600 KiB so that an interruption at 100 KiB, at 256k per second,
    // leaves most of it still to fetch.
    const QString patchPath = work.filePath("site/www/content/Client/patch/2.JRP");
    const qint64 patchSize = QFileInfo(patchPath).size();
    ASSERT_GT(patchSize, 600 * 1024);
    struct Case {
        const char* name;
        int installed;    // 0: nothing installed
        const char* file; // the interruption comes once this file holds at least `atLeast` bytes
        qint64 atLeast;
        bool serverStops; // else Ctrl-C
        const char* rate;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"Ctrl-C during the download", 0, "Jrc/JRD00001.JRC", 1, false, "1m", 130,
         "Interrupted (Ctrl-C) during the client download."},
        {"the server stops during the download", 0, "Jrc/JRD00001.JRC", 1, true, "1m", 1, "cause: "},
        {"Ctrl-C during a patch download", 1, "2.JRP", 100 * 1024, false, "256k", 130,
         "Interrupted (Ctrl-C) during the update (patches and archive check)."},
        {"the server stops during a patch download", 1, "2.JRP", 100 * 1024, true, "256k", 1, "error 605: "},
    };
    for (const Case& c : cases) {
        // Everything except DefaultService.ini is cleared. The comma runs both calls, so folders
        // and plain files are both removed.
        for (const QString& name : QDir(game()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != "DefaultService.ini")
                QDir(game() + "/" + name).removeRecursively(), QFile::remove(game() + "/" + name);
        }
        if (c.installed > 0)
            installVersion(c.installed);
        // The server restarts with a transfer rate limit, which slows the transfer so the
        // interruption lands mid-file.
        nginx.reset();
        startServer(QString::fromLatin1(c.rate));
        std::unique_ptr<QProcess> process(startUpdate());
        QDeadlineTimer deadline(60000);
        const QString watched = game() + "/" + c.file;
        // The loop polls every 10 ms until the watched file reaches atLeast bytes, for at most 60
        // seconds. The patch is watched at the top of the game folder.
        while (QFileInfo(watched).size() < c.atLeast && !deadline.hasExpired())
            QThread::msleep(10);
        // Stopping the server must give exit code 1 with a cause. SIGINT must give 130, which is
        // 128 plus the signal number.
        if (c.serverStops)
            nginx.reset();
        else
            ::kill(static_cast<pid_t>(process->processId()), SIGINT);
        ASSERT_TRUE(process->waitForFinished(60000)) << c.name;
        const QString output = QString::fromUtf8(process->readAll());
        EXPECT_EQ(process->exitCode(), c.exitCode) << c.name << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(c.said)) << c.name << "\n" << output.toStdString();
        // The transfer code's own diagnostics stay out of the player's console.
        EXPECT_FALSE(output.contains("Http read data error")) << c.name << "\n" << output.toStdString();
        if (!c.serverStops) {
            EXPECT_TRUE(output.contains("run the same command again and it resumes")) << output.toStdString();
        }
        // version.dat is read before the rerun can rewrite it.
        const QByteArray versionBefore = ReadBytes(game() + "/version.dat");

        // A fresh, unthrottled server is started, so its access log holds only the rerun's
        // requests.
        nginx.reset();
        startServer();
        const UpdaterRun resumed = update();
        ASSERT_EQ(resumed.exitCode, 0) << c.name << "\n" << resumed.output.toStdString();
        EXPECT_EQ(gameFiles(), version(3)) << c.name;
        if (c.installed > 0) {
            // Interrupted while the patch was still arriving: the rerun fetched only its rest.
            EXPECT_EQ(versionBefore, QByteArray::number(c.installed) + "\n") << c.name;
            static const QRegularExpression patchGet(QStringLiteral("\"GET /content/Client/patch/2\\.JRP "
                                                                    "HTTP/1\\.1\" (\\d+) (\\d+)"));
            const QRegularExpressionMatch m = patchGet.match(nginx->accessLog());
            ASSERT_TRUE(m.hasMatch()) << nginx->accessLog().toStdString();
            // The 206 status shows a ranged request. The body sent is at most the part not yet
            // held; for example, with 100 KiB held, at most the patch size minus 102400 bytes.
            EXPECT_EQ(m.captured(1), "206");
            EXPECT_LE(m.captured(2).toLongLong(), patchSize - c.atLeast) << "bytes sent again";
        }
    }
}

} // namespace
