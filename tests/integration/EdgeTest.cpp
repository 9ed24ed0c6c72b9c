// A caching edge written by vs-publish edge-conf, run by nginx in front of an nginx origin: many installs
// at once through it cost the origin about one copy of the content, a maintenance switch at the origin is
// seen through it at once, and while the origin is down it still installs the game and answers the
// service files it has kept.

#include "DemoSiteFixture.h"
#include "EdgeConfig.h"
#include "HttpsSite.h"
#include "Release.h"
#include "TestProcess.h"
#include "launcher/net/HttpClient.h"
#include "launcher/play/PlayFlow.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

// nginx running an edge configuration as it is, in the foreground so that it ends with the test.
class EdgeServer {
public:
    EdgeServer(const EdgeOptions& options, const QString& configFile)
    {
        const EdgeConfigResult config = BuildEdgeConfig(options);
        if (!config.ok) {
            m_error = config.error;
            return;
        }
        if (!WriteBytes(configFile, config.config.toUtf8())) {
            m_error = "cannot write " + configFile;
            return;
        }
        m_accessLog = options.cacheDir + "/logs/access.log";
        EndWithTestProgram(m_process);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/nginx"), {"-c", configFile, "-g", "daemon off;"});
        if (!m_process.waitForStarted(5000) || !WaitForPort(options.port, 10000) ||
            m_process.state() != QProcess::Running)
            m_error = QString::fromLocal8Bit(m_process.readAll()) + m_process.errorString();
    }
    ~EdgeServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
    QString m_accessLog;
};

// Body bytes an nginx served, from its access log (the combined format and the edge's both put the
// status and the body size right after the request line).
uint64_t servedBytes(const QString& log)
{
    static const QRegularExpression kLine(QStringLiteral("\"[A-Z]+ [^\"]*\" \\d{3} (\\d+)"));
    uint64_t bytes = 0;
    for (const QRegularExpressionMatch& m : kLine.globalMatch(log))
        bytes += m.captured(1).toULongLong();
    return bytes;
}

class EdgeTest : public DemoSiteTest {
protected:
    void SetUp() override
    {
        DemoSiteTest::SetUp();
        nginx.reset();
        // As root, nginx's workers run as an unprivileged user that must reach the edge's folder.
        ::chmod(QFile::encodeName(work.path()).constData(), 0755);
        edgePort = FreeLoopbackPort();
    }
    QString site() const { return work.filePath("release/site"); }
    QString edgeUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(edgePort); }
    QString serviceDomain() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(edgePort) + kReleaseServicePath;
    }
    // The demo's first version with enough packed data that the container spans several slices.
    void publish()
    {
        const QString versions = work.filePath("release/versions");
        Tree files = version(1);
        files["data/packs/world.pak"] = RandomBytes(13 << 20, 21);
        files["data/packs/voices.pak"] = RandomBytes((9 << 20) + 12345, 22);
        WriteTree(versions + "/1", files);
        for (const char* program : {"/1/bin/vs-demo-game", "/1/bin64/vs-demo-game"})
            QFile::setPermissions(versions + program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ReleaseOptions options;
        options.versionsFolder = versions;
        options.outFolder = site();
        options.url = edgeUrl();
        const ReleaseResult result = BuildRelease(options);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        published = ReadTree(versions + "/1"); // with its archives sealed
    }
    void startOrigin()
    {
        origin =
            std::make_unique<NginxServer>(site() + "/www", [](int) { return ContainerNginxLocations(); });
        ASSERT_TRUE(origin->isRunning()) << origin->errorText().toStdString();
    }
    EdgeOptions edgeOptions() const
    {
        EdgeOptions options;
        options.origin = QStringLiteral("http://127.0.0.1:%1").arg(origin->port());
        options.port = edgePort;
        options.listen = QStringLiteral("127.0.0.1");
        options.cacheDir = work.filePath("edge");
        options.maxSize = QStringLiteral("1g");
        return options;
    }
    uint64_t containerSize() const
    {
        QDirIterator it(site() + "/www", {"*.vsoc"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? static_cast<uint64_t>(QFileInfo(it.next()).size()) : 0;
    }
    // An install folder of its own, with a lock of its own, so that many updaters run at once.
    QProcess* startInstall(const QString& folder) const
    {
        QDir().mkpath(folder);
        QFile::copy(site() + "/DefaultService.ini", folder + "/DefaultService.ini");
        QProcessEnvironment env = environment();
        env.insert("VS_MUTEX_DIR", folder + ".lock");
        return startUpdater({"--dir", folder, "--yes"}, env);
    }
    void expectInstalled(const QString& folder, const UpdaterRun& run) const
    {
        EXPECT_EQ(run.exitCode, 0) << folder.toStdString() << "\n" << run.output.toStdString();
        Tree installed = ReadTree(folder);
        for (auto it = installed.begin(); it != installed.end();) {
            const bool own = it->first.startsWith("Log/") || it->first == "DefaultService.ini" ||
                             it->first == "version.dat" || it->first == "FontLicense.txt";
            it = own ? installed.erase(it) : std::next(it);
        }
        EXPECT_TRUE(installed == published) << folder.toStdString() << " differs from the published client";
    }
    // What a press of PLAY sees of the service state through the edge: true when the game may start.
    bool serviceOpen(QString* shown = nullptr) const
    {
        const QString player = work.filePath("player");
        QDir().mkpath(player);
        const ServiceState state =
            FetchServiceState(player, serviceDomain(), QStringLiteral("/game/config"), QString());
        if (shown != nullptr)
            *shown = state.message;
        return !state.maintenance;
    }

    int edgePort = 0;
    Tree published;
    std::unique_ptr<NginxServer> origin;
};

TEST_F(EdgeTest, ManyInstallsCostTheOriginOneCopyAndServiceFilesStayCurrent)
{
    ASSERT_NO_FATAL_FAILURE(publish());
    ASSERT_NO_FATAL_FAILURE(startOrigin());
    EdgeServer edge(edgeOptions(), work.filePath("edge.conf"));
    ASSERT_TRUE(edge.isRunning()) << edge.error().toStdString();

    constexpr int kInstalls = 16;
    std::vector<QProcess*> running;
    for (int i = 0; i < kInstalls; ++i)
        running.push_back(startInstall(work.filePath(QStringLiteral("players/%1").arg(i))));
    for (int i = 0; i < kInstalls; ++i)
        expectInstalled(work.filePath(QStringLiteral("players/%1").arg(i)), finish(running[i]));

    const uint64_t content = containerSize();
    ASSERT_GT(content, uint64_t{22} << 20);
    const uint64_t originBytes = servedBytes(origin->accessLog());
    EXPECT_LE(originBytes, content * 11 / 10)
        << "the origin served " << originBytes << " bytes for " << kInstalls << " installs of " << content;

    // A maintenance switch at the origin reaches the next press of PLAY through the edge.
    EXPECT_TRUE(serviceOpen());
    ASSERT_TRUE(SetDemoMaintenance(site(), true).ok);
    QString shown;
    EXPECT_FALSE(serviceOpen(&shown));
    EXPECT_EQ(shown, QStringLiteral("The game is under maintenance.\nPlease come back later."));

    // With the origin down the edge answers from what it kept: the service state as last seen, and a
    // whole install.
    origin->stop();
    EXPECT_FALSE(serviceOpen());
    const QString late = work.filePath("players/late");
    expectInstalled(late, finish(startInstall(late)));
}

// An https origin is trusted only when its certificate leads to the authority the edge is given; the
// origin's path goes in front of every object.
TEST_F(EdgeTest, AnHttpsOriginIsCheckedAgainstItsAuthority)
{
    WriteBytes(work.filePath("tls/www/live/game/config/State.ini"),
               "[LAUNCHER_LOADING_MSG]\r\nMESSAGE=hello\r\n");
    HttpsSite https(work.filePath("tls/www"));
    ASSERT_TRUE(https.isRunning());
    struct Case {
        const char* name;
        QString originCa;
        bool served;
    };
    const Case cases[] = {
        {"the publisher's authority", https.publisher.ca, true},
        {"the system's authorities only", {}, false},
    };
    for (const Case& c : cases) {
        EdgeOptions options;
        options.origin = QStringLiteral("https://localhost:%1/live/").arg(https.nginx.port());
        options.originCa = c.originCa;
        options.port = FreeLoopbackPort();
        options.listen = QStringLiteral("127.0.0.1");
        options.cacheDir = work.filePath(QStringLiteral("edge-%1").arg(options.port));
        options.maxSize = QStringLiteral("10m");
        EdgeServer edge(options, options.cacheDir + ".conf");
        ASSERT_TRUE(edge.isRunning()) << c.name << ": " << edge.error().toStdString();
        const TextResult text =
            FetchText(QStringLiteral("127.0.0.1:%1").arg(options.port), "/game/config/State.ini", false);
        EXPECT_EQ(text.text.contains("MESSAGE=hello"), c.served) << c.name << ": " << text.text.toStdString();
    }
}

TEST_F(EdgeTest, WrongOptionsAreRefused)
{
    struct Case {
        const char* name;
        QString origin;
        int port;
        QString maxSize;
        QString cache;
        const char* error;
    };
    const QString dir = work.filePath("edge");
    const Case cases[] = {
        {"no scheme", "origin.example.com", 8080, "1g", dir, "--origin takes"},
        {"a query", "http://origin.example.com/?a=1", 8080, "1g", dir, "--origin takes"},
        {"another scheme", "ftp://origin.example.com", 8080, "1g", dir, "--origin takes"},
        {"no port", "http://origin.example.com", 0, "1g", dir, "--port takes"},
        {"a size in words", "http://origin.example.com", 8080, "lots", dir, "--max-size takes"},
        {"a size with a directive after it", "http://origin.example.com", 8080, "1g; user root", dir,
         "--max-size takes"},
        {"a cache path nginx would cut", "http://origin.example.com", 8080, "1g", dir + "/a b;",
         "--cache takes"},
    };
    for (const Case& c : cases) {
        EdgeOptions options;
        options.origin = c.origin;
        options.port = c.port;
        options.maxSize = c.maxSize;
        options.cacheDir = c.cache;
        const EdgeConfigResult result = BuildEdgeConfig(options);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.error.contains(QLatin1String(c.error)))
            << c.name << ": " << result.error.toStdString();
    }
}

} // namespace
