// vs-publish release: a publisher site from version folders that the updater installs byte for byte, and
// a rerun after a new version that builds only what is new.

#include "Release.h"
#include "DemoSiteFixture.h"
#include "HttpsSite.h"
#include "TestProcess.h"
#include "launcher/patch/PatchFormat.h"

#include <QBuffer>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Port 443 exists once per machine: test programs that serve on it take turns.
class DefaultHttpsPortTurn {
public:
    DefaultHttpsPortTurn()
        : m_fd(::open("/tmp/vessaria-tests-port-443.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~DefaultHttpsPortTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DefaultHttpsPortTurn(const DefaultHttpsPortTurn&) = delete;
    DefaultHttpsPortTurn& operator=(const DefaultHttpsPortTurn&) = delete;

private:
    int m_fd;
};

class ReleaseTest : public DemoSiteTest {
protected:
    QString versions() const { return work.filePath("release/versions"); }
    QString site() const { return work.filePath("release/site"); }
    void addVersion(int v) { addVersion(v, version(v)); }
    void addVersion(int v, const Tree& files)
    {
        WriteTree(versions() + QStringLiteral("/%1").arg(v), files);
        // The demo's versions carry their programs with execute rights; release finds them that way.
        for (const char* program : {"/bin/vs-demo-game", "/bin64/vs-demo-game"})
            QFile::setPermissions(versions() + QStringLiteral("/%1").arg(v) + program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The demo game whose world file is rewritten in every version, as a content update does.
    void addRewrittenVersion(int v)
    {
        Tree files = version(std::min(v, 3));
        QByteArray world(1024 * 1024, '\0');
        std::mt19937 random(static_cast<unsigned>(v));
        for (char& c : world)
            c = static_cast<char>(random());
        files["data/world.bin"] = world;
        addVersion(v, files);
    }
    ReleaseResult release(const QString& url, const std::function<void(ReleaseOptions&)>& adjust = {})
    {
        ReleaseOptions options;
        options.versionsFolder = versions();
        options.outFolder = site();
        options.url = url;
        if (adjust)
            adjust(options);
        return BuildRelease(options);
    }
    QString patchFolder() const { return site() + "/www/content/Client/patch"; }
    QString config() const { return site() + "/www/vessaria/service/live001/game/config/Config.ini"; }
    // The patch files the players fetched after the first `from` characters of the log, with the bytes
    // sent.
    std::map<QString, uint64_t> patchesFetched(qsizetype from) const
    {
        static const QRegularExpression get(
            QStringLiteral("\"GET /content/Client/patch/([0-9-]+\\.JRP)[^\"]*\" "
                           "20[06] (\\d+)"));
        std::map<QString, uint64_t> fetched;
        for (const QRegularExpressionMatch& m : get.globalMatch(nginx->accessLog().mid(from)))
            fetched[m.captured(1)] += m.captured(2).toULongLong();
        return fetched;
    }
    void installFrom(const QString& folder, int v) const
    {
        QDir(folder).removeRecursively();
        WriteTree(folder, ReadTree(versions() + QStringLiteral("/%1").arg(v)));
        WriteBytes(folder + "/version.dat", QByteArray::number(v) + "\n");
        QFile::copy(site() + "/DefaultService.ini", folder + "/DefaultService.ini");
    }
    // The install folder served by the release site instead of the demo site.
    void serveRelease(int sitePort)
    {
        nginx = std::make_unique<NginxServer>(
            site() + "/www", [](int) { return ContainerNginxLocations(); }, sitePort);
        QFile::remove(game() + "/DefaultService.ini");
        QFile::copy(site() + "/DefaultService.ini", game() + "/DefaultService.ini");
    }
};

TEST_F(ReleaseTest, SiteInstallsTheNewestVersionAndARerunBuildsOnlyWhatIsNew)
{
    nginx.reset();
    const int sitePort = FreeLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sitePort);
    addVersion(1);
    addVersion(2);
    const ReleaseResult first = release(url);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(first.newest, 2);
    serveRelease(sitePort);
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    const UpdaterRun installed = update();
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    EXPECT_TRUE(installed.output.contains("ready 2")) << installed.output.toStdString();
    EXPECT_EQ(gameFiles(), ReadTree(versions() + "/2"));

    const QString patch2 = site() + "/www/content/Client/patch/2.JRP";
    const QByteArray patch2Bytes = ReadBytes(patch2);
    const QDateTime patch2Time = QFileInfo(patch2).lastModified();
    addVersion(3);
    const ReleaseResult second = release(url);
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.newest, 3);
    EXPECT_EQ(second.kept, QStringList{"patch 2.JRP (version 1 to 2)"});
    EXPECT_EQ(second.built.size(), 3) << second.built.join(", ").toStdString(); // container, 3.JRP, list
    EXPECT_EQ(ReadBytes(patch2), patch2Bytes);
    EXPECT_EQ(QFileInfo(patch2).lastModified(), patch2Time);
    // The publisher's own edits of the service files survive a release.
    const QString state = site() + "/www/vessaria/service/live001/game/config/State.ini";
    WriteBytes(state, ReadBytes(state).replace("ENABLE=false", "ENABLE=true"));
    const ReleaseResult third = release(url);
    ASSERT_TRUE(third.ok) << third.error.toStdString();
    EXPECT_TRUE(third.built.isEmpty()) << third.built.join(", ").toStdString();
    EXPECT_TRUE(ReadBytes(state).contains("ENABLE=true"));

    // The version 2 installation is patched to 3 without the container; a fresh one gets 3 from it.
    const int requestsBefore = containerRequests();
    const UpdaterRun patched = update();
    ASSERT_EQ(patched.exitCode, 0) << patched.output.toStdString();
    EXPECT_TRUE(patched.output.contains("ready 3")) << patched.output.toStdString();
    EXPECT_EQ(gameFiles(), ReadTree(versions() + "/3"));
    EXPECT_EQ(containerRequests(), requestsBefore);
    QDir(game()).removeRecursively();
    QDir().mkpath(game());
    QFile::copy(site() + "/DefaultService.ini", game() + "/DefaultService.ini");
    const UpdaterRun fresh = update();
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output.toStdString();
    EXPECT_EQ(gameFiles(), ReadTree(versions() + "/3"));
    EXPECT_EQ(ReadBytes(site() + "/www/content/Client/patch/patch.ver"),
              QByteArray::fromHex("fffe33000d000a00")); // "3\r\n" in UTF-16LE with its byte-order mark
}

// The archive check is asked for only where there are archives to check: a game without them installs
// and starts again with "ready", one with them has them checked after each update.
TEST_F(ReleaseTest, ArchiveCheckIsAskedForOnlyWhenTheGameHasArchives)
{
    nginx.reset();
    const int sitePort = FreeLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sitePort);
    for (const int v : {1, 2}) {
        addVersion(v);
        QDir(versions() + QStringLiteral("/%1/Jrc").arg(v)).removeRecursively();
    }
    const ReleaseResult withoutArchives = release(url);
    ASSERT_TRUE(withoutArchives.ok) << withoutArchives.error.toStdString();
    EXPECT_TRUE(ReadBytes(site() + "/DefaultService.ini").contains("[RUN]\r\nFILECHECK=0\r\n"));
    serveRelease(sitePort);
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    for (const char* run : {"install", "start again"}) {
        const UpdaterRun started = update();
        EXPECT_EQ(started.exitCode, 0) << run << "\n" << started.output.toStdString();
        EXPECT_TRUE(started.output.contains("ready 2")) << run << "\n" << started.output.toStdString();
    }
    EXPECT_EQ(gameFiles(), ReadTree(versions() + "/2"));

    addVersion(3);
    const ReleaseResult withArchives = release(url);
    ASSERT_TRUE(withArchives.ok) << withArchives.error.toStdString();
    EXPECT_TRUE(ReadBytes(site() + "/DefaultService.ini").contains("[RUN]\r\nFILECHECK=1\r\n"));
    QFile::remove(game() + "/DefaultService.ini");
    QFile::copy(site() + "/DefaultService.ini", game() + "/DefaultService.ini");
    const UpdaterRun patched = update();
    EXPECT_EQ(patched.exitCode, 0) << patched.output.toStdString();
    EXPECT_TRUE(patched.output.contains("ready 3")) << patched.output.toStdString();
    EXPECT_TRUE(patched.output.contains("archives checked")) << patched.output.toStdString();
}

TEST_F(ReleaseTest, WrongInputIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        QList<int> versions;
        QString url;
        const char* error;
        QString archive = {}; // an archive sealing cannot reach, planted in the newest version
    };
    const std::vector<Case> cases = {
        {"no versions", {}, "http://127.0.0.1:8080", "holds no version folder"},
        {"a gap", {1, 3}, "http://127.0.0.1:8080", "version 2 is missing"},
        {"another scheme", {1}, "ftp://127.0.0.1", "--url takes http://HOST[:PORT]"},
        {"a path", {1}, "http://cdn.example.com/game", "--url takes http://HOST[:PORT]"},
        {"no host", {1}, "127.0.0.1:8080", "--url takes http://HOST[:PORT]"},
        {"an archive named in lower case",
         {1, 2},
         "http://127.0.0.1:8080",
         "Jrc/jrd00007.jrc cannot be sealed",
         "Jrc/jrd00007.jrc"},
        {"an archive outside Jrc",
         {1},
         "http://127.0.0.1:8080",
         "data/JRD00007.JRC cannot be sealed",
         "data/JRD00007.JRC"},
    };
    for (const Case& c : cases) {
        QDir(versions()).removeRecursively();
        QDir(site()).removeRecursively();
        QDir().mkpath(versions());
        for (const int v : c.versions)
            addVersion(v);
        if (!c.archive.isEmpty())
            WriteBytes(versions() + QStringLiteral("/%1/").arg(c.versions.last()) + c.archive,
                       QByteArray(4, '\0') + RandomBytes(100, 3));
        const ReleaseResult result = release(c.url);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.error)))
            << c.name << ": " << result.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(site())) << c.name;
    }
    addVersion(1);
    for (const char* level : {"0", "23", "nine", ""}) {
        QProcess publish;
        EndWithTestProgram(publish);
        publish.start(QStringLiteral(VS_PUBLISH), {"release", "--versions", versions(), "--out", site(),
                                                   "--url", "http://127.0.0.1:8080", "--level", level});
        ASSERT_TRUE(publish.waitForFinished(30000));
        EXPECT_EQ(publish.exitCode(), 2) << level;
        EXPECT_TRUE(
            QString::fromUtf8(publish.readAllStandardError()).contains("--level must be a number from 1"))
            << level;
        EXPECT_FALSE(QFileInfo::exists(site())) << level;
    }
}

// A publisher's https site without a port in its address is reached on 443, its own certificate authority
// named in DefaultService.ini: every transfer (the client container's ranges included) goes there.
TEST_F(ReleaseTest, HttpsSiteOnTheDefaultPortInstallsVerifiesAndRepairs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "serving on port 443 needs root (CI runs the tests as root)";
    DefaultHttpsPortTurn turn;
    nginx.reset();
    addVersion(1);
    addVersion(2);
    const ReleaseResult released = release(QStringLiteral("https://127.0.0.1"));
    ASSERT_TRUE(released.ok) << released.error.toStdString();
    QTemporaryDir keys;
    const TestAuthority publisher(keys, QStringLiteral("publisher"), QStringLiteral("IP:127.0.0.1"));
    ASSERT_TRUE(publisher.ok);
    QDir().mkpath(site() + "/tls");
    ASSERT_TRUE(QFile::copy(publisher.server.certificate, site() + "/tls/site.crt"));
    ASSERT_TRUE(QFile::copy(publisher.server.key, site() + "/tls/site.key"));
    QProcess server;
    EndWithTestProgram(server);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("/usr/sbin/nginx"),
                 {"-p", site() + "/nginx", "-c", site() + "/nginx.conf", "-g", "daemon off;"});
    ASSERT_TRUE(WaitForPort(443, 10000)) << server.readAll().toStdString();
    QFile::remove(game() + "/DefaultService.ini");
    WriteBytes(game() + "/DefaultService.ini",
               ReadBytes(site() + "/DefaultService.ini")
                   .replace("[SERVICE]\r\n", "[SERVICE]\r\nCA_FILE=publisher-ca.pem\r\n"));
    ASSERT_TRUE(QFile::copy(publisher.ca, game() + "/publisher-ca.pem"));

    const UpdaterRun installed = update();
    ASSERT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    EXPECT_TRUE(installed.output.contains("ready 2")) << installed.output.toStdString();
    Tree files = gameFiles();
    files.erase("publisher-ca.pem");
    EXPECT_EQ(files, ReadTree(versions() + "/2"));
    const UpdaterRun clean = run({"--dir", game(), "--verify"});
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_TRUE(clean.output.contains(", 0 damaged or missing")) << clean.output.toStdString();

    const QString damaged = QStringLiteral("data/maps/town.map");
    QFile::remove(game() + '/' + damaged);
    const UpdaterRun found = run({"--dir", game(), "--verify"});
    EXPECT_EQ(found.exitCode, 1) << found.output.toStdString();
    EXPECT_TRUE(found.output.contains(damaged + ": missing")) << found.output.toStdString();
    const UpdaterRun repaired = run({"--dir", game(), "--repair"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.output.toStdString();
    EXPECT_TRUE(repaired.output.contains("ready 2")) << repaired.output.toStdString();
    files = gameFiles();
    files.erase("publisher-ca.pem");
    EXPECT_EQ(files, ReadTree(versions() + "/2"));
    const QString requests = QString::fromUtf8(ReadBytes(site() + "/nginx/access.log"));
    EXPECT_TRUE(requests.contains("GET /content/Client/download/client.vsoc?begin="))
        << requests.toStdString();
    server.terminate();
    server.waitForFinished(5000);
}

// A site on this machine listens on loopback only, also with TLS; a public one on every address under its
// own name.
TEST_F(ReleaseTest, NginxListensWhereTheUrlSays)
{
    struct Case {
        QString url;
        QString listen;
        bool tls;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "listen 127.0.0.1:8080;\n", false},
        {"https://localhost:8443", "listen 127.0.0.1:8443 ssl;\n", true},
        {"https://cdn.example.com", "listen 443 ssl;\n    server_name cdn.example.com;\n", true},
        {"http://cdn.example.com:8080", "listen 8080;\n    server_name cdn.example.com;\n", false},
    };
    addVersion(1);
    for (const Case& c : cases) {
        const ReleaseResult result = release(c.url);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const QString config = QString::fromUtf8(ReadBytes(site() + "/nginx.conf"));
        EXPECT_TRUE(config.contains("    " + c.listen)) << c.url.toStdString() << "\n"
                                                        << config.toStdString();
        EXPECT_EQ(config.count(QStringLiteral("listen ")), 1) << c.url.toStdString();
        EXPECT_EQ(config.contains(QStringLiteral("ssl_certificate %1/tls/site.crt;").arg(site())), c.tls)
            << c.url.toStdString();
    }
}

// A player several versions behind takes one direct patch when it costs fewer bytes than the walk, and
// walks version by version when the direct patch is missing or cannot be applied, also when it fails half
// way (its changes are undone first). The walk that replaces it checks the free space again: on a disk with
// room for the direct patch only, the job stops before it fetches a version patch, the game whole.
TEST_F(ReleaseTest, APlayerSeveralVersionsBehindTakesTheDirectPatchAndWalksWithoutIt)
{
    nginx.reset();
    const int sitePort = FreeLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sitePort);
    for (int v = 1; v <= 5; ++v)
        addRewrittenVersion(v);
    // Random data is coded fast: the deep search finds nothing in it.
    const ReleaseResult published = release(url, [](ReleaseOptions& o) {
        o.direct = 4;
        o.patchLevel = 3;
    });
    ASSERT_TRUE(published.ok) << published.error.toStdString();
    EXPECT_TRUE(ReadBytes(config()).contains("[RUN]\r\n")); // older launchers read what they always read
    EXPECT_TRUE(ReadBytes(config()).endsWith("[DIRECT]\r\nPATCHES=1-5,2-5,3-5\r\n"))
        << ReadBytes(config()).data();
    serveRelease(sitePort);
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();

    const auto patch = [this](const QString& name) { return patchFolder() + "/" + name; };
    const auto size = [&](const QString& name) {
        return static_cast<uint64_t>(QFileInfo(patch(name)).size());
    };
    std::map<QString, uint64_t> chain;
    for (int v = 2; v <= 5; ++v)
        chain[QStringLiteral("%1.JRP").arg(v)] = size(QStringLiteral("%1.JRP").arg(v));
    uint64_t chainBytes = 0;
    for (const auto& [name, bytes] : chain)
        chainBytes += bytes;
    EXPECT_LE(size("1-5.JRP") * 2, chainBytes);

    // The direct patch with the data of the last file it writes damaged: its header and every file before
    // that one are sound, so it fails once it has changed the others.
    const QByteArray direct = ReadBytes(patch("1-5.JRP"));
    QByteArray failsHalfWay = direct;
    {
        QBuffer buffer(&failsHalfWay);
        buffer.open(QIODevice::ReadOnly);
        patchfmt::Catalogue catalogue;
        ASSERT_EQ(patchfmt::ReadCatalogue(buffer, catalogue), patchfmt::READ_OK);
        std::vector<const patchfmt::Entry*> written;
        for (const patchfmt::Entry& entry : catalogue.entries) {
            if (entry.hasContent())
                written.push_back(&entry);
        }
        ASSERT_GE(written.size(), 2u);
        const patchfmt::Segment& damaged = written.back()->segments.back();
        ASSERT_GT(damaged.dataLength, 4u);
        failsHalfWay[static_cast<qsizetype>(damaged.dataOffset + damaged.dataLength / 2)] ^= 0x5A;
    }
    // The install folder on a file system of its own with `freeBytes` left once version 1 is installed
    // (a filler under Log, which is not the game's), for one case; false when that cannot be made here.
    struct Mount {
        QByteArray at;
        ~Mount() { end(); }
        void end()
        {
            if (!at.isEmpty())
                ::umount2(at.constData(), MNT_DETACH);
            at.clear();
        }
    } mounted;
    const auto smallDisk = [&](uint64_t freeBytes) {
        if (::geteuid() != 0)
            return false;
        QDir(game()).removeRecursively();
        QDir().mkpath(game());
        const qint64 mebibytes = static_cast<qint64>(freeBytes >> 20) + 64;
        if (::mount("tmpfs", QFile::encodeName(game()).constData(), "tmpfs", 0,
                    QStringLiteral("size=%1m").arg(mebibytes).toLatin1().constData()) != 0)
            return false;
        mounted.at = QFile::encodeName(game());
        installFrom(game(), 1);
        struct statvfs disk {};
        ::statvfs(QFile::encodeName(game()).constData(), &disk);
        const uint64_t available = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
        WriteBytes(game() + "/Log/filler", QByteArray(static_cast<qsizetype>(available - freeBytes), '\0'));
        return true;
    };
    struct Case {
        const char* name;
        std::function<bool()> prepare;       // false: the case cannot be run here
        std::map<QString, uint64_t> fetched; // patch file: bytes
        int exitCode = 0;
    };
    std::map<QString, uint64_t> refusedThenChain = chain;
    refusedThenChain["1-5.JRP"] = size("3-5.JRP");
    std::map<QString, uint64_t> failedThenChain = chain;
    failedThenChain["1-5.JRP"] = size("1-5.JRP");
    const std::vector<Case> cases = {
        {"the direct patch", [] { return true; }, {{"1-5.JRP", size("1-5.JRP")}}},
        {"a direct patch that fails half way",
         [&] {
             installFrom(game(), 1);
             return WriteBytes(patch("1-5.JRP"), failsHalfWay);
         },
         failedThenChain},
        {"a direct patch that fails half way, on a disk with room for it but not for the version patches",
         [&] { return smallDisk(2 * chainBytes - (256 << 10)); },
         {{"1-5.JRP", size("1-5.JRP")}},
         1},
        {"a direct patch the engine refuses before its first change (made from another version)",
         [&] {
             QFile::remove(patch("1-5.JRP"));
             return QFile::copy(patch("3-5.JRP"), patch("1-5.JRP"));
         },
         refusedThenChain},
        {"no direct patch on the server",
         [&] {
             for (const char* name : {"1-5.JRP", "2-5.JRP", "3-5.JRP"})
                 QFile::remove(patch(name));
             return true;
         },
         chain},
    };
    for (const Case& c : cases) {
        installFrom(game(), 1);
        if (!c.prepare()) {
            ADD_FAILURE() << c.name << ": a file system of its own needs root";
            continue;
        }
        const qsizetype logMark = nginx->accessLog().size();
        const UpdaterRun run = update();
        ASSERT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output.toStdString();
        const int reached = c.exitCode == 0 ? 5 : 1;
        if (c.exitCode == 0) {
            EXPECT_TRUE(run.output.contains("ready 5")) << c.name << "\n" << run.output.toStdString();
            EXPECT_FALSE(run.output.contains("error")) << c.name << "\n" << run.output.toStdString();
        } else {
            EXPECT_TRUE(run.output.contains("error 604")) << c.name << "\n" << run.output.toStdString();
        }
        EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray::number(reached) + "\n") << c.name;
        EXPECT_EQ(gameFiles(), ReadTree(versions() + QStringLiteral("/%1").arg(reached))) << c.name;
        EXPECT_EQ(patchesFetched(logMark), c.fetched) << c.name;
        EXPECT_EQ(ReadTree(game()).count("1-5.JRP"), 0u) << c.name;
        mounted.end();
    }
}

// 40 installs at version 1: a rollout to a quarter updates the installs whose bucket lies below it, the
// same ones on every run, while older launchers and new installs stay at version 1; 0 halts it, 100 takes
// everyone, and a revert brings version 1's files back to everyone as an ordinary patch.
TEST_F(ReleaseTest, AStagedRolloutUpdatesTheSameInstallsUntilItEnds)
{
    nginx.reset();
    const int sitePort = FreeLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sitePort);
    addVersion(1);
    addVersion(2);
    const auto publish = [&](const std::function<void(ReleaseOptions&)>& adjust) {
        const ReleaseResult published = release(url, adjust);
        EXPECT_TRUE(published.ok) << published.error.toStdString();
        return published;
    };
    const ReleaseResult quarter = publish([](ReleaseOptions& o) { o.rollout = 25; });
    EXPECT_EQ(quarter.announced, 1);
    EXPECT_EQ(ReadBytes(patchFolder() + "/patch.ver"), QByteArray::fromHex("fffe31000d000a00")); // "1\r\n"
    EXPECT_TRUE(ReadBytes(config()).endsWith("[ROLLOUT]\r\nVERSION=2\r\nPERCENT=25\r\n"));
    serveRelease(sitePort);
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();

    constexpr int kInstalls = 40;
    const auto install = [this](int i) { return work.filePath(QStringLiteral("installs/%1").arg(i)); };
    const auto versionOf = [](const QString& folder) {
        return ReadBytes(folder + "/version.dat").trimmed().toInt();
    };
    // Runs the updater in the installs given, four at a time (each its own player: its own lock); the
    // ones it left at version `at`.
    const auto updateAll = [&](const QList<int>& which, int at) {
        QSet<int> reached;
        for (qsizetype first = 0; first < which.size(); first += 4) {
            std::vector<std::pair<int, QProcess*>> running;
            for (qsizetype k = first; k < std::min<qsizetype>(first + 4, which.size()); ++k) {
                const int i = which[k];
                QProcessEnvironment env = environment();
                env.insert("VS_MUTEX_DIR", work.filePath(QStringLiteral("locks/%1").arg(i)));
                running.emplace_back(i, startUpdater({"--dir", install(i), "--yes"}, env));
            }
            for (const auto& [i, process] : running) {
                const UpdaterRun run = finish(process);
                EXPECT_EQ(run.exitCode, 0) << i << "\n" << run.output.toStdString();
                if (versionOf(install(i)) == at)
                    reached.insert(i);
            }
        }
        return reached;
    };
    // Back to version 1, keeping the install's id.
    const auto reinstall = [&](int i) {
        const QByteArray id = ReadBytes(install(i) + "/install.id");
        installFrom(install(i), 1);
        if (!id.isEmpty())
            WriteBytes(install(i) + "/install.id", id);
    };
    // Every install but the first gets a seeded id, so that the quarter's size does not depend on chance
    // (ids drawn at random leave fewer than 4 of 40 inside a quarter once in two hundred runs); the first
    // draws its own and keeps it.
    QRandomGenerator ids(20261216);
    QList<int> all;
    for (int i = 0; i < kInstalls; ++i) {
        all.append(i);
        installFrom(install(i), 1);
        if (i > 0)
            WriteBytes(install(i) + "/install.id",
                       QByteArray::number(ids.generate64(), 16).rightJustified(16, '0') +
                           QByteArray::number(ids.generate64(), 16).rightJustified(16, '0') + '\n');
    }
    const QSet<int> inside = updateAll(all, 2);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\n$")
                    .match(QString::fromLatin1(ReadBytes(install(0) + "/install.id")))
                    .hasMatch());
    EXPECT_GE(inside.size(), 4);
    EXPECT_LE(inside.size(), 16);
    for (const int i : all)
        EXPECT_EQ(gameFilesIn(install(i)), ReadTree(versions() + (inside.contains(i) ? "/2" : "/1"))) << i;
    for (const int i : all)
        reinstall(i);
    EXPECT_EQ(updateAll(all, 2), inside) << "the same installs on every run";

    // Halted: an install of the quarter put back at version 1 waits now, one at version 2 stays there.
    ASSERT_FALSE(inside.isEmpty());
    const int waiting = *inside.begin();
    reinstall(waiting);
    publish([](ReleaseOptions& o) { o.rollout = 0; });
    EXPECT_TRUE(ReadBytes(config()).endsWith("[ROLLOUT]\r\nVERSION=2\r\nPERCENT=0\r\n"));
    EXPECT_EQ(updateAll(QList<int>(inside.begin(), inside.end()), 2), QSet<int>(inside).subtract({waiting}));

    // A rerun without a share keeps the rollout where it is; 100 ends it for everyone.
    EXPECT_EQ(publish({}).announced, 1);
    const ReleaseResult everyone = publish([](ReleaseOptions& o) { o.rollout = 100; });
    EXPECT_EQ(everyone.announced, 2);
    EXPECT_FALSE(ReadBytes(config()).contains("[ROLLOUT]"));
    EXPECT_EQ(updateAll(all, 2).size(), kInstalls);

    // Version 2 was bad: version 3 is version 1's files, reached by an ordinary patch.
    const ReleaseResult reverted = publish([](ReleaseOptions& o) { o.revertTo = 1; });
    EXPECT_EQ(reverted.newest, 3);
    EXPECT_EQ(reverted.announced, 3);
    EXPECT_EQ(ReadTree(versions() + "/3"), ReadTree(versions() + "/1"));
    EXPECT_EQ(updateAll({0, 1}, 3).size(), 2);
    EXPECT_EQ(gameFilesIn(install(0)), ReadTree(versions() + "/1"));
}

// A failed update sends one report to REPORT_URL when the publisher set one, and nothing else, also when
// it fails at its start; vs-publish report counts the reports by error, cause, version and host.
TEST_F(ReleaseTest, AFailedUpdateIsReportedOnlyWhereThePublisherAsksWithNothingOfThePlayer)
{
    nginx.reset();
    const int sitePort = FreeLoopbackPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(sitePort);
    addVersion(1);
    addVersion(2);
    ASSERT_TRUE(release(url).ok);
    serveRelease(sitePort);
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    QFile::remove(patchFolder() + "/2.JRP");
    installFrom(game(), 1);
    static const QRegularExpression reportLine(QStringLiteral("\"GET /report\\?([^ \"]*) HTTP[^\n]*"));
    const auto reports = [this] {
        QStringList found;
        for (const QRegularExpressionMatch& m : reportLine.globalMatch(nginx->accessLog()))
            found.append(m.captured(0));
        return found;
    };

    const UpdaterRun unreported = update();
    EXPECT_EQ(unreported.exitCode, 1) << unreported.output.toStdString();
    EXPECT_TRUE(unreported.output.contains("error 603")) << unreported.output.toStdString();
    EXPECT_TRUE(reports().isEmpty());

    const QString service = game() + "/DefaultService.ini";
    WriteBytes(
        service,
        ReadBytes(service).replace(
            "[SERVICE]\r\n",
            QStringLiteral("[SERVICE]\r\nREPORT_URL=127.0.0.1:%1/report\r\n").arg(sitePort).toLatin1()));
    for (int run = 0; run < 2; ++run) {
        const UpdaterRun failed = update();
        EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
    }
    const QStringList sent = reports();
    ASSERT_EQ(sent.size(), 2) << nginx->accessLog().toStdString();
    const QUrlQuery query(reportLine.match(sent.last()).captured(1));
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys.append(key);
    EXPECT_EQ(keys, (QStringList{"code", "cause", "version", "host", "bytes", "seconds", "launcher"}));
    EXPECT_EQ(query.queryItemValue("code"), "603");
    EXPECT_EQ(query.queryItemValue("cause"), "http-404");
    EXPECT_EQ(query.queryItemValue("version"), "1");
    EXPECT_EQ(query.queryItemValue("host"), QStringLiteral("127.0.0.1:%1").arg(sitePort));
    EXPECT_TRUE(
        QRegularExpression("^[0-9]+(\\.[0-9]+){3}$").match(query.queryItemValue("launcher")).hasMatch())
        << sent.last().toStdString();
    EXPECT_TRUE(sent.last().contains("vessaria-failure-report")) << sent.last().toStdString();
    EXPECT_FALSE(sent.last().contains("QZSESSION")) << sent.last().toStdString();

    const QString log = work.filePath("access.log");
    WriteBytes(log, nginx->accessLog().toUtf8());
    QProcess publish;
    publish.start(QStringLiteral(VS_PUBLISH), {"report", "--log", log});
    ASSERT_TRUE(publish.waitForFinished(30000));
    const QString table = QString::fromUtf8(publish.readAllStandardOutput());
    EXPECT_EQ(publish.exitCode(), 0);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("\\n +2 +603 +http-404 +1 +[0-9.]+ +127\\.0\\.0\\.1:%1\\n").arg(sitePort))
                    .match(table)
                    .hasMatch())
        << table.toStdString();
    EXPECT_TRUE(table.endsWith("2 failure reports\n")) << table.toStdString();

    // A failure before any job runs is reported too, with what the start fetched (State.ini first, then
    // Config.ini when it came) and the whole seconds since the program started.
    const QString stateIni = QFileInfo(config()).absolutePath() + "/State.ini";
    const QByteArray state = ReadBytes(stateIni);
    const QByteArray configuration = ReadBytes(config());
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    const QByteArray deadConfigHost = QByteArray(state).replace(
        "[CONFIG_SERVER_URL]\r\nURL=\r\n", "[CONFIG_SERVER_URL]\r\nURL=" + dead.toLatin1() + "\r\n");
    ASSERT_NE(deadConfigHost, state);
    struct StartCase {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> restore;
        QStringList arguments;
        QString code;
        QString cause;
        QString host;
        qsizetype minBytes;
        int minSeconds;
    };
    const std::vector<StartCase> startCases = {
        {"Config.ini not on the server",
         [&] { QFile::rename(config(), config() + ".away"); },
         [&] { QFile::rename(config() + ".away", config()); },
         {},
         "302",
         "http-404",
         QStringLiteral("127.0.0.1:%1").arg(sitePort),
         state.size(),
         0},
        // The retries of a connection that is refused take their back-off, some seconds.
        {"Config.ini's host refuses the connection",
         [&] { WriteBytes(stateIni, deadConfigHost); },
         [&] { WriteBytes(stateIni, state); },
         {},
         "302",
         "network",
         dead,
         deadConfigHost.size(),
         2},
        {"an uninstall without an install",
         [&] { QFile::remove(game() + "/version.dat"); },
         [&] { WriteBytes(game() + "/version.dat", "1\n"); },
         {"--uninstall"},
         "305",
         "none",
         "",
         state.size() + configuration.size(),
         0},
    };
    for (const StartCase& c : startCases) {
        c.prepare();
        const qsizetype before = reports().size();
        const UpdaterRun startup = update(c.arguments);
        c.restore();
        EXPECT_EQ(startup.exitCode, 1) << c.name << "\n" << startup.output.toStdString();
        EXPECT_TRUE(startup.output.contains("error " + c.code)) << c.name << "\n"
                                                                << startup.output.toStdString();
        const QStringList sentNow = reports();
        ASSERT_EQ(sentNow.size(), before + 1) << c.name << "\n" << nginx->accessLog().toStdString();
        const QUrlQuery startQuery(reportLine.match(sentNow.last()).captured(1));
        EXPECT_EQ(startQuery.queryItemValue("code"), c.code) << c.name;
        EXPECT_EQ(startQuery.queryItemValue("cause"), c.cause) << c.name;
        EXPECT_EQ(startQuery.queryItemValue("host"), c.host) << c.name;
        EXPECT_GE(startQuery.queryItemValue("bytes").toLongLong(), c.minBytes) << c.name;
        EXPECT_LT(startQuery.queryItemValue("bytes").toLongLong(), c.minBytes + 4096) << c.name;
        EXPECT_GE(startQuery.queryItemValue("seconds").toInt(), c.minSeconds) << c.name;
        EXPECT_LT(startQuery.queryItemValue("seconds").toInt(), 60) << c.name;
    }
}

} // namespace
