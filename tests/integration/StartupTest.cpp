#include "HttpsSite.h"
#include "LocalServers.h"
#include "Signing.h"
#include "TestLog.h"
#include "TestProcess.h"
#include "TreeHelpers.h"
#include "launcher/app/LauncherStartup.h"
#include "launcher/app/SelfUpdate.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/app/UpdateSignature.h"
#include "launcher/base/FailureCause.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/net/CurlSession.h"
#include "launcher/net/FetchTally.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Polls every 10 ms for up to five seconds; the tests use it for the ".ran" file, whose appearance
// they take as proof the new launcher was started.
bool waitForFile(const QString& path)
{
    QDeadlineTimer deadline(5000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFile::exists(path);
}

// The match ignores case but must cover the whole command line. The session id is 32 characters,
// all upper case, with no dashes.
TEST(StartupSettings, CommandLineMustBeExactlyUninstall)
{
    EXPECT_TRUE(IsUninstallCommandLine("/uninstall"));
    EXPECT_TRUE(IsUninstallCommandLine("/UNINSTALL"));
    EXPECT_FALSE(IsUninstallCommandLine("/uninstall now"));
    EXPECT_FALSE(IsUninstallCommandLine(""));
    const QString id = MakeSessionId();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(id.contains('-'));
}

// With no DefaultService.ini every field takes its default, including the built-in launcher
// domain.
TEST(StartupSettings, DefaultServiceSectionsAndDefaults)
{
    QTemporaryDir dir;
    ServiceSettings none = ReadDefaultService(dir.path());
    EXPECT_EQ(none.type, QStringLiteral("REAL"));
    EXPECT_EQ(none.launcherDomain, DefaultLauncherDomain());
    EXPECT_TRUE(none.launcherDomain.endsWith("/vessaria/service/live001"));
    EXPECT_EQ(none.subDomain, QStringLiteral("/game/config"));
    EXPECT_EQ(none.prefix, QStringLiteral("/launcher"));
    EXPECT_FALSE(none.beta);
    EXPECT_EQ(none.downloadConnections, 0);
    EXPECT_FALSE(none.archiveCheck);
    EXPECT_TRUE(none.updatePublicKey.isEmpty());
    EXPECT_EQ(none.bundleStartSeconds, 0);

    // Everything the run and its jobs need comes out of the one read.
    WriteBytes(dir.filePath("DefaultService.ini"),
               "[SERVICE]\r\nTYPE=beta\r\nUPDATE_PUBLIC_KEY=abcd\r\nUPDATE_START_SECONDS=25\r\n[beta]"
               "\r\nLAUNCHER_DOMAIN=beta.example/x\r\n"
               "SUB_DOMAIN=\r\n[REAL]\r\nLAUNCHER_DOMAIN=real.example\r\n[RUN]\r\nFILECHECK=1\r\n"
               "DOWNLOADCONNECTIONS=40\r\n[TIMECHECK]\r\nHOST_TEST=time.beta.example\r\nPORT=7000\r\n");
    // TYPE=beta selects the [beta] section for LAUNCHER_DOMAIN. The blank SUB_DOMAIN keeps its
    // default, FILECHECK=1 turns on archiveCheck, and 40 connections are capped to 16. The
    // [TIMECHECK] HOST_TEST and PORT values become the named time server.
    const ServiceSettings beta = ReadDefaultService(dir.path());
    EXPECT_EQ(beta.launcherDomain, QStringLiteral("beta.example/x"));
    EXPECT_EQ(beta.subDomain, QStringLiteral("/game/config")) << "a blank value takes the default";
    EXPECT_TRUE(beta.beta);
    EXPECT_TRUE(beta.archiveCheck);
    EXPECT_EQ(beta.downloadConnections, 16) << "at most 16 connections";
    EXPECT_EQ(beta.updatePublicKey, QStringLiteral("abcd"));
    EXPECT_EQ(beta.bundleStartSeconds, 25);
    EXPECT_EQ(beta.timeCheck.named.address, QStringLiteral("time.beta.example")) << "the beta servers";
    EXPECT_EQ(beta.timeCheck.named.port, 7000);
}

// A RES token in Resource.ini, matched without regard to case, wins over launcher.config and its
// language name is written back. For example, "_FR_" with config "English" gives French and writes
// "Francais". An unknown token falls back to the config value, which is kept as written
// ("francais" stays lower case). An unknown value gives English but keeps its text, and with
// neither file no launcher.config is created.
TEST(StartupSettings, LanguageComesFromResourceIniThroughLauncherConfig)
{
    struct Case {
        const char* resource; // nullptr: no Resource.ini
        const char* config;
        int language;
        const char* written;
    };
    const Case cases[] = {
        {"_de_", nullptr, LANG_GERMAN, "Deutsch"},     {"_FR_", "English", LANG_FRENCH, "Francais"},
        {"_xx_", "francais", LANG_FRENCH, "francais"}, {nullptr, "Klingon", LANG_ENGLISH, "Klingon"},
        {nullptr, nullptr, LANG_ENGLISH, nullptr},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        if (c.resource)
            WriteBytes(dir.filePath("Resource.ini"), QByteArray("[SERVICE]\nRES=") + c.resource + "\n");
        if (c.config)
            WriteBytes(dir.filePath("launcher.config"),
                       QByteArray("[LAUNCHER.CONFIG]\nLanguage=") + c.config + "\n");
        EXPECT_EQ(SettleLanguage(dir.path()), c.language) << (c.resource ? c.resource : "-");
        if (c.written) {
            EXPECT_TRUE(
                ReadBytes(dir.filePath("launcher.config")).contains(QByteArray("Language=") + c.written));
        } else {
            EXPECT_FALSE(QFile::exists(dir.filePath("launcher.config")));
        }
    }
}

// Each test gets fresh served, install and key folders; as in the other fixture, `nginx` is
// declared after `served` so it starts on an existing folder.
class StartupServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    void SetUp() override
    {
        // The public key must parse to 32 bytes; every signature check below depends on it.
        ASSERT_TRUE(GenerateUpdateKeys(keys.path()).ok);
        publicKey =
            updatesig::ParsePublicKey(QString::fromLatin1(ReadBytes(keys.filePath("update-public.key"))));
        ASSERT_EQ(publicKey.size(), 32);
        // The running launcher: version 1.0.0.7.
        launcher = install.filePath("QZGlobalLauncher");
        // The installed launcher starts as the fake build that reports 1.0.0.7.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VS_FAKE_LAUNCHER_7), launcher));
    }
    // Publishes version text and a launcher program (1.0.0.12 unless told otherwise) under the object the
    // text names, signed unless told otherwise.
    void publish(const QByteArray& versionText, bool sign = true,
                 const QString& program = QStringLiteral(VS_FAKE_LAUNCHER_12))
    {
        WriteBytes(served.filePath("svc/launcher/launcher.version"), versionText);
        const QString object = served.filePath("svc/launcher/launcher.ex_" +
                                               QString::fromLatin1(versionText.trimmed()).remove('.'));
        // QFile::copy does not overwrite an existing file, so an earlier publish's object is
        // removed first.
        QFile::remove(object);
        ASSERT_TRUE(QFile::copy(program, object));
        if (sign) {
            // Signing leaves a signature file beside the object; the tally test counts it as
            // launcher.ex_10012.sig.
            ASSERT_TRUE(SignUpdateFile(keys.filePath("update-private.key"), object).ok);
        }
    }
    CSelfUpdate::Settings settings() const
    {
        // Fields in order: running launcher path, launcher domain under /svc on the local server,
        // path prefix, public key.
        return {launcher, nginx.hostSetting() + "/svc", QStringLiteral("/launcher"), publicKey};
    }
    // Back to the running launcher 1.0.0.7 alone in the folder.
    void resetInstall()
    {
        // Hidden files are included so that leftovers such as temporary downloads are cleared as
        // well.
        for (const QString& name : QDir(install.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(install.filePath(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VS_FAKE_LAUNCHER_7), launcher));
    }
    QString versionOf(const QString& path) const
    {
        return NormalizeVersionText(GetFileVersionString(path, QStringLiteral("ProductVersion")));
    }
    QTemporaryDir served;
    QTemporaryDir install;
    QTemporaryDir keys;
    NginxServer nginx{served.path()};
    QByteArray publicKey;
    QString launcher;
};

// On success the new build takes the launcher's name and the old one stays as ".e__". No ".ex_"
// download is left, the new copy is started, and a 206 in the access log shows the program was
// fetched with a range request.
TEST_F(StartupServerTest, NewerSignedLauncherIsSwappedInAndStarted)
{
    publish("1.0.0.12\r\n");
    EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.7"));
    platform::NamedMutex mutex;
    // The mutex name includes this process id so it is unique to this test process.
    ASSERT_TRUE(mutex.create("vs_test_self_update_" + QString::number(QCoreApplication::applicationPid())));
    CFetchTally fetched;
    CSelfUpdate::Settings withTally = settings();
    withTally.fetched = &fetched;
    CSelfUpdate update(withTally, &mutex);
    ASSERT_TRUE(update.SelfUpdate());
    // The start's tally holds what the update fetched: the announcement, the new launcher, its signature.
    qint64 published = 0;
    for (const char* file : {"launcher.version", "launcher.ex_10012", "launcher.ex_10012.sig"})
        published += QFileInfo(served.filePath(QStringLiteral("svc/launcher/") + file)).size();
    // The tally must cover all three published files; the 4096-byte margin allows at most an error
    // page on top.
    EXPECT_GE(fetched.Bytes(), static_cast<uint64_t>(published));
    EXPECT_LT(fetched.Bytes(), static_cast<uint64_t>(published) + 4096) << "an error page at most besides";
    // The update must release the named mutex before it starts the new copy, or the new copy would
    // see it held.
    EXPECT_FALSE(mutex.isHeld()) << "the new copy must not find this one's mutex";
    EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.12"));
    EXPECT_EQ(versionOf(launcher + ".e__"), QStringLiteral("1.0.0.7"));
    EXPECT_FALSE(QFile::exists(launcher + ".ex_"));
    EXPECT_TRUE(waitForFile(launcher + ".ran")) << "the new launcher was started";
    EXPECT_TRUE(nginx.accessLog().contains("GET /svc/launcher/launcher.ex_10012 HTTP/1.1\" 206"));
}

// Equal and older announcements must return false without any request for a launcher object.
TEST_F(StartupServerTest, SameOrOlderVersionsDownloadNothing)
{
    for (const char* text : {"1.0.0.7", "1.0.0.6\r\n", "0.9.9.9"}) {
        publish(text);
        CSelfUpdate update(settings(), nullptr);
        EXPECT_FALSE(update.SelfUpdate()) << text;
    }
    EXPECT_FALSE(nginx.accessLog().contains("launcher.ex_")) << "no download was asked for";
    EXPECT_EQ(VersionNumber("2.0.0.1"), 2);
    EXPECT_EQ(VersionNumber("1.0.0.12\r\n"), 12);
}

TEST_F(StartupServerTest, UnsignedOrWronglySignedLauncherIsRefused)
{
    struct Case {
        const char* name;
        bool sign;
        bool tamper;
    };
    for (const Case c : {Case{"no signature", false, false}, Case{"tampered file", true, true}}) {
        // Publishes signed or unsigned per case; the tampered case signs first and then changes
        // the file.
        publish("1.0.0.12", c.sign);
        if (c.tamper) {
            QByteArray bytes = ReadBytes(served.filePath("svc/launcher/launcher.ex_10012"));
            // XOR with 1 flips the lowest bit of the middle byte after signing, so the signature
            // no longer matches the bytes.
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            WriteBytes(served.filePath("svc/launcher/launcher.ex_10012"), bytes);
        }
        CSelfUpdate update(settings(), nullptr);
        EXPECT_FALSE(update.SelfUpdate()) << c.name;
        EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.7")) << c.name;
        EXPECT_FALSE(QFile::exists(launcher + ".ex_")) << c.name;
        EXPECT_FALSE(QFile::exists(launcher + ".e__")) << c.name;
    }
    EXPECT_TRUE(TestLogText().contains("The new launcher is not used: it has no signature."));
    EXPECT_TRUE(TestLogText().contains(
        "The new launcher is not used: its signature does not match the publisher's key."));
}

// A validly signed file is still refused when its product version differs from the announced text,
// whether it is older or newer.
TEST_F(StartupServerTest, SignedLauncherOfAnotherVersionThanAnnouncedIsRefused)
{
    struct Case {
        const char* name;
        QByteArray announced;
        const char* program;
        QString logged;
    };
    const Case cases[] = {
        {"older launcher under a newer announcement", "1.0.0.12", VS_FAKE_LAUNCHER_7,
         "its product version \"1.0.0.7\" is not the announced \"1.0.0.12\"."},
        {"newer launcher, but not the announced one", "1.0.0.13\r\n", VS_FAKE_LAUNCHER_12,
         "its product version \"1.0.0.12\" is not the announced \"1.0.0.13\"."},
    };
    for (const Case& c : cases) {
        publish(c.announced, true, QString::fromLatin1(c.program));
        CSelfUpdate update(settings(), nullptr);
        EXPECT_FALSE(update.SelfUpdate()) << c.name;
        EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.7")) << c.name;
        EXPECT_FALSE(QFile::exists(launcher + ".ex_")) << c.name;
        EXPECT_FALSE(QFile::exists(launcher + ".e__")) << c.name;
        EXPECT_TRUE(TestLogText().contains("The new launcher is not used: " + c.logged)) << c.name;
    }
}

TEST_F(StartupServerTest, HtmlAnswerIsAConfigError)
{
    FaultServer faults(served.path());
    faults.setRules(R"({"/svc/launcher/launcher.version": {"mode": "html"}})");
    CSelfUpdate::Settings s = settings();
    s.launcherDomain = faults.hostSetting() + "/svc";
    CSelfUpdate update(s, nullptr);
    EXPECT_FALSE(update.SelfUpdate());
    // An HTML page in place of launcher.version is logged as a launcher config error and the
    // update returns false.
    EXPECT_TRUE(TestLogText().contains("[MSG] Launcher config file error.\r\n"));
}

// The signed launcher from an https site: only a trusted site of the right name gives it; otherwise the
// running launcher goes on untouched and the log says why.
TEST_F(StartupServerTest, NewLauncherOverHttpsOnlyFromATrustedSiteOfItsOwnName)
{
    // Each TLS case names a host, whether the publisher's CA is trusted, and the expected failure
    // cause; a null cause means success.
    HttpsSite site(served.path());
    ASSERT_TRUE(site.isRunning()) << site.nginx.errorText().toStdString();
    publish("1.0.0.12\r\n");
    for (const TlsCase& c : kTlsCases) {
        resetInstall();
        // An empty path sets no extra CA, so the site's certificate is not trusted.
        ASSERT_TRUE(SetHttpExtraCaFile(c.trustPublisher ? site.publisher.ca : QString())) << c.name;
        CSelfUpdate::Settings secure = settings();
        secure.launcherDomain = site.hostSetting(c.host) + QStringLiteral("/svc");
        // The failure cause and the log position are reset per case, so the checks see only this
        // case's output.
        ClearFailureCause();
        const qsizetype logBefore = TestLogText().size();
        CSelfUpdate update(secure, nullptr);
        EXPECT_EQ(update.SelfUpdate(), !c.cause) << c.name;
        const QString log = TestLogText().mid(logBefore);
        if (!c.cause) {
            EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.12"));
            EXPECT_TRUE(waitForFile(launcher + ".ran")) << "the new launcher was started";
            continue;
        }
        EXPECT_TRUE(LastFailureCause().contains(QLatin1String(c.cause)))
            << c.name << ": " << LastFailureCause().toStdString();
        EXPECT_EQ(versionOf(launcher), QStringLiteral("1.0.0.7")) << c.name;
        // A refused connection must leave the folder exactly as reset: only the running launcher.
        EXPECT_EQ(QDir(install.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"QZGlobalLauncher"})
            << c.name << ": nothing was fetched or kept";
        EXPECT_TRUE(log.contains(QStringLiteral("secure connection to %1/launcher/launcher.version failed: ")
                                     .arg(secure.launcherDomain)) &&
                    log.contains(QLatin1String(c.cause)) && log.contains("Launcher config file error."))
            << c.name << "\n"
            << log.toStdString();
    }
    // Drops the extra CA so later tests do not trust the test publisher.
    SetHttpExtraCaFile(QString());
}

// A file system that refuses hard links, or the rename that puts the new launcher in place.
class RefusingSwapSteps : public CSelfUpdate {
public:
    // Passes no mutex to the base; each flag makes one overridden step fail.
    RefusingSwapSteps(Settings settings, bool refuseLink, bool refuseRename)
        : CSelfUpdate(std::move(settings), nullptr), m_refuseLink(refuseLink), m_refuseRename(refuseRename)
    {
    }
    // Counts calls to RenameFile whether or not the rename is refused.
    int renames = 0;

protected:
    bool LinkFile(const QString& existing, const QString& link) override
    {
        // A refused link fails without calling the base, so the base must fall back to another way
        // of keeping the old launcher.
        return !m_refuseLink && CSelfUpdate::LinkFile(existing, link);
    }
    bool RenameFile(const QString& from, const QString& to) override
    {
        ++renames;
        return !m_refuseRename && CSelfUpdate::RenameFile(from, to);
    }
    // Reports success without starting anything, so no new launcher runs during these cases.
    bool StartProcess(const QString&) override { return true; }

private:
    bool m_refuseLink;
    bool m_refuseRename;
};

// With hard links refused the old launcher is kept as a copy and the update succeeds. With the
// rename refused the update fails, the old launcher stays in place and no ".e__" remains. Both
// cases make exactly one rename.
TEST_F(StartupServerTest, SwapKeepsTheOldLauncherWhenTheSystemRefusesAStep)
{
    struct Case {
        const char* name;
        bool refuseLink;
        bool refuseRename;
        bool updated;
    };
    const Case cases[] = {
        {"no hard links: the old launcher is kept as a copy", true, false, true},
        {"the new launcher cannot take the name", false, true, false},
    };
    for (const Case& c : cases) {
        // Only the launcher and its backup are reset here; publish() replaces the object on the
        // server.
        QFile::remove(launcher);
        QFile::remove(launcher + ".e__");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VS_FAKE_LAUNCHER_7), launcher));
        publish("1.0.0.12");
        RefusingSwapSteps update(settings(), c.refuseLink, c.refuseRename);
        EXPECT_EQ(update.SelfUpdate(), c.updated) << c.name;
        EXPECT_EQ(update.renames, 1) << c.name << ": one rename puts the new file in place";
        EXPECT_EQ(versionOf(launcher), QString::fromLatin1(c.updated ? "1.0.0.12" : "1.0.0.7")) << c.name;
        EXPECT_FALSE(QFile::exists(launcher + ".ex_")) << c.name;
        if (c.updated)
            EXPECT_EQ(ReadBytes(launcher + ".e__"), ReadBytes(QStringLiteral(VS_FAKE_LAUNCHER_7))) << c.name;
        else
            EXPECT_FALSE(QFile::exists(launcher + ".e__")) << c.name;
    }
}

// The self-update in a process of its own, ended with SIGKILL just before seeded file changes (the shim of
// tests/support/fs_fault_shim.cpp counts them), then run again.
class SelfUpdateCrashTest : public StartupServerTest {
protected:
    // The exit code, or -1 when the process was killed.
    int runUpdate(const QString& variable = {}, const QString& value = {})
    {
        // Runs the runner program with the fault shim and one environment variable under a
        // 60-second limit; ended() keeps the error output for messages.
        return ended(RunToEnd(QStringLiteral(VS_SELF_UPDATE_RUNNER), updateArguments(),
                              {QStringLiteral(VS_FS_FAULT_SHIM), {{variable, value}}}, 60000));
    }
    // The same from a fresh start, killed just before its point-th change of `counted`.
    int runUpdateKilledBefore(qint64 point, qint64 counted)
    {
        // Each attempt first resets the install, then kills the runner just before change number
        // `point` out of `counted`.
        return ended(RunKilledBeforeChange(QStringLiteral(VS_SELF_UPDATE_RUNNER), updateArguments(),
                                           QStringLiteral(VS_FS_FAULT_SHIM), point, counted, 60000,
                                           [this] { resetInstall(); }));
    }
    QStringList updateArguments() const
    {
        // The public key goes to the runner as hex text, since arguments are strings.
        return {launcher, nginx.hostSetting() + "/svc", "/launcher", QString::fromLatin1(publicKey.toHex())};
    }
    int ended(const ProgramEnd& end)
    {
        // Keeps the child's error output so a failing assertion can print it.
        lastOutput = end.errors;
        return end.exitCode;
    }
    QByteArray lastOutput;
};

TEST_F(SelfUpdateCrashTest, KilledAnywhereLeavesAWholeLauncherAndARerunEndsWithTheNewOne)
{
    // A fixed seed makes the chosen kill points the same on every run.
    constexpr quint32 kSeed = 20261215;
    constexpr int kPoints = 20;
    const QByteArray oldLauncher = ReadBytes(QStringLiteral(VS_FAKE_LAUNCHER_7));
    const QByteArray newLauncher = ReadBytes(QStringLiteral(VS_FAKE_LAUNCHER_12));
    publish("1.0.0.12");
    resetInstall();
    const QString countFile = keys.filePath("changes");
    // The first full run, with the count file set, records how many file changes a complete update
    // makes; it must exit 0, as when it swapped in the new launcher.
    ASSERT_EQ(runUpdate("VS_CHANGE_COUNT_FILE", countFile), 0) << lastOutput.toStdString();
    const qint64 changes = ReadBytes(countFile).trimmed().toLongLong();
    ASSERT_GT(changes, 3);
    // Seeded points anywhere, and the last three changes, where the old launcher is kept and the new one
    // takes its name.
    QRandomGenerator random(kSeed);
    std::vector<qint64> points;
    for (int i = 0; i < kPoints; ++i)
        points.push_back(1 + static_cast<qint64>(random.bounded(static_cast<quint32>(changes))));
    // With 10 changes this adds points 8, 9 and 10, the steps that keep the old launcher and give
    // the new one its name.
    for (qint64 last = changes - 2; last <= changes; ++last)
        points.push_back(last);
    for (const qint64 point : points) {
        const std::string where =
            "killed before change " + std::to_string(point) + " of " + std::to_string(changes);
        // The killed run must report -1; a normal exit would mean the kill point was never
        // reached.
        ASSERT_EQ(runUpdateKilledBefore(point, changes), -1) << where;
        const QByteArray left = ReadBytes(launcher);
        EXPECT_TRUE(left == oldLauncher || left == newLauncher) << where << ": no whole launcher is left";
        const int rerun = runUpdate();
        // If the old launcher was left the rerun must update it (exit 0); if the new one was
        // already in place the rerun finds nothing newer (exit 1).
        EXPECT_EQ(rerun, left == oldLauncher ? 0 : 1) << where << "\n" << lastOutput.toStdString();
        EXPECT_EQ(ReadBytes(launcher), newLauncher) << where;
        // The next start finds nothing newer and clears what the update left.
        EXPECT_EQ(runUpdate(), 1) << where;
        QStringList files = QDir(install.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll("QZGlobalLauncher.ran");
        // After the third run only the launcher and its ".ran" marker may remain; any backup or
        // download must be gone.
        EXPECT_EQ(files, QStringList{"QZGlobalLauncher"}) << where;
    }
}

// An empty CONFIG_SERVER_URL keeps the launcher domain and a missing loading section gives "Now
// loading...". LAUNCHER_WEB_URL sets the start address, which stays empty when that section is
// absent.
TEST_F(StartupServerTest, StateIniChangesEndpointsUnlessEmpty)
{
    struct Case {
        QByteArray state;
        QString domain;
        QString message;
        QString address;
    };
    const QString original = nginx.hostSetting();
    const Case cases[] = {
        {"[CONFIG_SERVER_URL]\r\nURL=\r\n[LAUNCHER_WEB_URL]\r\nURL=http://page/\r\n", original,
         "Now loading...", "http://page/"},
        {"[CONFIG_SERVER_URL]\r\nURL=other.example/x\r\n[LAUNCHER_LOADING_MSG]\r\nMESSAGE=Hello\r\n",
         "other.example/x", "Hello", ""},
    };
    for (const Case& c : cases) {
        WriteBytes(served.filePath("game/config/State.ini"), c.state);
        // With no DefaultService.ini in install the defaults apply, so State.ini is read from the
        // default subdomain under the overridden domain.
        ServiceSettings s = ReadDefaultService(install.path());
        s.launcherDomain = original;
        FetchWebSettings(s, install.path());
        EXPECT_EQ(s.launcherDomain, c.domain);
        EXPECT_EQ(s.loadingMessage, c.message);
        EXPECT_EQ(s.startAddress, c.address);
    }
    // The temporary download of State.ini, a name of five leading digits, must be removed
    // afterwards.
    EXPECT_TRUE(QDir(install.path()).entryList({"[0-9][0-9][0-9][0-9][0-9]*"}).isEmpty())
        << "temporary file removed";
}

// Records each call as text, and counts or stores what the startup passes, in place of real
// windows.
class RecordingWindows : public StartupWindows {
public:
    void ShowLoading(const std::atomic<int>&) override
    {
        calls << QStringLiteral("loading shown");
        // The hook lets a test observe the server's state at the moment the dialog is shown.
        if (onLoadingShown)
            onLoadingShown();
    }
    void SetLoadingMessage(const QString& message) override { calls << QStringLiteral("message ") + message; }
    void RunMainWindow(const StartupOutcome& outcome) override
    {
        ++mainWindowRuns;
        uninstall = outcome.uninstallMode;
        settings = outcome.settings;
    }
    void ShowStartupError(int code, const QString& cause, int language) override
    {
        errors.push_back({code, cause, language});
    }
    std::function<void()> onLoadingShown;
    QStringList calls;
    int mainWindowRuns = 0;
    bool uninstall = false;
    ServiceSettings settings;
    struct Error {
        int code;
        QString cause;
        int language;
    };
    std::vector<Error> errors;
};

// With the instance mutex already held, a second startup, even one asked to uninstall, returns
// false. It opens no window, shows no error and creates no Log folder.
TEST_F(StartupServerTest, SecondInstanceEndsSilentlyWithoutALog)
{
    QTemporaryDir folder;
    const QString module = folder.filePath("QZGlobalLauncher");
    QFile::copy(QStringLiteral(VS_FAKE_LAUNCHER_7), module);
    platform::NamedMutex first;
    ASSERT_TRUE(first.create(QString::fromLatin1(CLauncherStartup::kMutexName)));
    RecordingWindows windows;
    CLauncherStartup second(module, windows);
    EXPECT_FALSE(second.InitInstance("/uninstall"));
    EXPECT_EQ(second.ending(), CLauncherStartup::Ending::SecondInstance);
    EXPECT_EQ(windows.mainWindowRuns, 0);
    EXPECT_TRUE(windows.calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("Log")));
    EXPECT_TRUE(windows.errors.empty());
}

// A settings server that answers late holds neither the loading dialog nor the events that paint it; its
// answer still decides the message, the endpoint the self-update asks and the page, in that order.
TEST_F(StartupServerTest, LoadingDialogShowsWhileALateSettingsServerIsAsked)
{
    int argc = 1;
    char name[] = "startup_tests";
    char* argv[] = {name, nullptr};
    // A QCoreApplication is needed so the queued call posted from onLoadingShown runs when the
    // startup processes events.
    QCoreApplication app(argc, argv);
    FaultServer faults(served.path());
    ASSERT_TRUE(faults.isRunning());
    // State.ini is answered once, 2.5 seconds late, so a startup that blocked on it would show the
    // dialog only after the answer.
    faults.setRules(R"({"/svc/game/config/State.ini": {"mode": "late", "seconds": 2.5, "times": 1}})");
    WriteBytes(served.filePath("svc/game/config/State.ini"),
               "[LAUNCHER_LOADING_MSG]\r\nMESSAGE=Patch day\r\n[CONFIG_SERVER_URL]\r\nURL=" +
                   faults.hostSetting().toUtf8() +
                   "/moved\r\n[LAUNCHER_WEB_URL]\r\nURL=http://page.example/\r\n");
    WriteBytes(served.filePath("moved/launcher/launcher.version"), "1.0.0.7\r\n");
    WriteBytes(install.filePath("DefaultService.ini"),
               "[SERVICE]\r\nTYPE=REAL\r\n[REAL]\r\nLAUNCHER_DOMAIN=" + faults.hostSetting().toUtf8() +
                   "/svc\r\n");
    const QString stateAnswered = QStringLiteral("LATE /svc/game/config/State.ini");

    RecordingWindows windows;
    bool answeredWhenShown = true;
    bool answeredWhenEventsRan = true;
    // Records whether State.ini had been answered when the dialog was shown, and again when the
    // queued event ran.
    windows.onLoadingShown = [&] {
        answeredWhenShown = faults.requests().contains(stateAnswered);
        QMetaObject::invokeMethod(
            &app, [&] { answeredWhenEventsRan = faults.requests().contains(stateAnswered); },
            Qt::QueuedConnection);
    };
    QTemporaryDir locks;
    const QByteArray savedLocks = qgetenv("VS_MUTEX_DIR");
    // The mutex folder is pointed at a temporary directory so this startup's lock is separate from
    // any other run; the old value is put back right after.
    qputenv("VS_MUTEX_DIR", QFile::encodeName(locks.path()));
    CLauncherStartup startup(launcher, windows);
    startup.InitInstance(QString());
    qputenv("VS_MUTEX_DIR", savedLocks);

    EXPECT_EQ(startup.ending(), CLauncherStartup::Ending::MainWindowClosed);
    EXPECT_FALSE(answeredWhenShown) << "the dialog waited for the settings";
    EXPECT_FALSE(answeredWhenEventsRan) << "the events waited for the settings";
    EXPECT_EQ(windows.calls, QStringList({"loading shown", "message Patch day"}));
    EXPECT_EQ(windows.settings.launcherDomain, faults.hostSetting() + "/moved");
    EXPECT_EQ(windows.settings.startAddress, QStringLiteral("http://page.example/"));
    const QStringList requests = faults.requests();
    // The self-update's request to the moved endpoint must come after the late State.ini answer,
    // which shows the settings named that endpoint.
    const qsizetype answered = requests.indexOf(stateAnswered);
    const qsizetype updateAsked =
        requests.indexOf(QRegularExpression("GET /moved/launcher/launcher\\.version .*"));
    ASSERT_GE(answered, 0) << requests.join('\n').toStdString();
    EXPECT_GT(updateAsked, answered) << "the self-update asks the endpoint the settings named\n"
                                     << requests.join('\n').toStdString();
}

// No copy runs, yet the lock cannot be taken (here: the runtime folder cannot exist): the player is told
// why in a box and the log says it too.
TEST_F(StartupServerTest, LockThatCannotBeTakenIsReportedInABoxAndTheLog)
{
    QTemporaryDir folder;
    const QString module = folder.filePath("QZGlobalLauncher");
    QFile::copy(QStringLiteral(VS_FAKE_LAUNCHER_7), module);
    // A plain file named runtime makes it impossible to create the runtime/vessaria directory that
    // VS_MUTEX_DIR names.
    WriteBytes(folder.filePath("runtime"), "a file where the runtime folder should be");
    // The _DE_ token makes German the player's language for the error box.
    WriteBytes(folder.filePath("Resource.ini"), "[SERVICE]\nRES=_DE_\n");
    const QByteArray saved = qgetenv("VS_MUTEX_DIR");
    qputenv("VS_MUTEX_DIR", QFile::encodeName(folder.filePath("runtime/vessaria")));
    RecordingWindows windows;
    CLauncherStartup launcher(module, windows);
    const qsizetype logBefore = TestLogText().size();
    EXPECT_FALSE(launcher.InitInstance(QString()));
    qputenv("VS_MUTEX_DIR", saved);
    EXPECT_EQ(launcher.ending(), CLauncherStartup::Ending::LockUnavailable);
    EXPECT_EQ(windows.mainWindowRuns, 0);
    ASSERT_EQ(windows.errors.size(), 1u);
    // Code 300 is the lock error; its cause carries the operating system's reason for the path.
    EXPECT_EQ(windows.errors[0].code, 300);
    EXPECT_EQ(windows.errors[0].language, LANG_GERMAN) << "in the player's language";
    EXPECT_TRUE(windows.errors[0].cause.contains(folder.filePath("runtime/vessaria") + ": Not a directory"))
        << windows.errors[0].cause.toStdString();
    // The test program's own log is the run's log (a launcher opens it in its folder).
    EXPECT_TRUE(TestLogText().mid(logBefore).contains(
        "The launcher's single-instance lock cannot be taken: " + folder.filePath("runtime/vessaria") +
        ": Not a directory"))
        << TestLogText().toStdString();
}

} // namespace
