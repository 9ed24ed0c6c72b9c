// vs-publish release: a publisher site from version folders that the updater installs byte for byte, and
// a rerun after a new version that builds only what is new.

#include "Release.h"
#include "DemoSiteFixture.h"
#include "TestProcess.h"

#include <QDateTime>

namespace {

class ReleaseTest : public DemoSiteTest {
protected:
    QString versions() const { return work.filePath("release/versions"); }
    QString site() const { return work.filePath("release/site"); }
    void addVersion(int v)
    {
        WriteTree(versions() + QStringLiteral("/%1").arg(v), version(v));
        // The demo's versions carry their programs with execute rights; release finds them that way.
        for (const char* program : {"/bin/vs-demo-game", "/bin64/vs-demo-game"})
            QFile::setPermissions(versions() + QStringLiteral("/%1").arg(v) + program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ReleaseResult release(const QString& url)
    {
        ReleaseOptions options;
        options.versionsFolder = versions();
        options.outFolder = site();
        options.url = url;
        return BuildRelease(options);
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

TEST_F(ReleaseTest, WrongInputIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        QList<int> versions;
        QString url;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no versions", {}, "http://127.0.0.1:8080", "holds no version folder"},
        {"a gap", {1, 3}, "http://127.0.0.1:8080", "version 2 is missing"},
        {"another scheme", {1}, "ftp://127.0.0.1", "--url takes http://HOST[:PORT]"},
        {"a path", {1}, "http://cdn.example.com/game", "--url takes http://HOST[:PORT]"},
        {"no host", {1}, "127.0.0.1:8080", "--url takes http://HOST[:PORT]"},
    };
    for (const Case& c : cases) {
        QDir(versions()).removeRecursively();
        QDir(site()).removeRecursively();
        QDir().mkpath(versions());
        for (const int v : c.versions)
            addVersion(v);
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

} // namespace
