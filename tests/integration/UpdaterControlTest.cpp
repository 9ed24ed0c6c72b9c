// What a player controls or meets around a long update, through the console updater against the demo
// publisher's site on a real nginx: a client or a patch that does not fit on the disk, the bandwidth cap
// over every parallel transfer, proxies, a download stopped anywhere that goes on where it stopped, and
// mirrors that fail while the game is fetched.

#include "DemoSiteFixture.h"
#include "Release.h"
#include "launcher/net/HttpClient.h"
#include "launcher/net/TransferGate.h"
#include "launcher/work/BlockDownloader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <cstring>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

// A file of size MiB whose every MiB differs from every other one (and from those of another seed).
void WriteLargeFile(const QString& path, int mebibytes, quint32 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    QByteArray block(1 << 20, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (int i = 0; i < mebibytes; ++i) {
        std::memcpy(block.data(), &i, sizeof i);
        ASSERT_EQ(file.write(block), block.size());
    }
}

class UpdaterControlTest : public DemoSiteTest {
protected:
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(game()).constData(), MNT_DETACH);
    }
    QString container() const { return work.filePath("site/www/content/Client/download/client.vsoc"); }
    // The published client becomes version 3 plus large files of these sizes in MiB (data/large1.bin, ...):
    // the site's container only (no patch).
    void publishLargeClient(const std::vector<int>& mebibytes, quint32 seed = 1, uint32_t clientVersion = 3)
    {
        const QString folder = work.filePath("large-client");
        QDir(folder).removeRecursively();
        WriteTree(folder, version(3));
        m_largeBytes = 0;
        for (size_t i = 0; i < mebibytes.size(); ++i) {
            WriteLargeFile(folder + QStringLiteral("/data/large%1.bin").arg(i + 1), mebibytes[i],
                           seed + static_cast<quint32>(i) + 1);
            m_largeBytes += qint64{mebibytes[i]} << 20;
        }
        const QString temporary = container() + ".new";
        const ContainerBuildResult built = BuildContainer(folder, clientVersion, temporary);
        ASSERT_TRUE(built.ok) << built.error.toStdString();
        ASSERT_TRUE(QFile::remove(container()) && QFile::rename(temporary, container()));
    }
    Tree largeClient() const { return ReadTree(work.filePath("large-client")); }
    // Bytes of the large files published last.
    qint64 largeBytes() const { return m_largeBytes; }
    // Bytes of the large files in the install folder so far.
    qint64 largeBytesHeld() const
    {
        qint64 bytes = 0;
        for (const QFileInfo& file : QDir(game() + "/data").entryInfoList({"large*.bin"}, QDir::Files))
            bytes += file.size();
        return bytes;
    }
    // A new version 4 (version 3 plus the files given), published as the demo publishes: its patch, the
    // container and the file list.
    void publishVersion4(const std::function<void(const QString& folder)>& addFiles)
    {
        const QString folder = work.filePath("site/versions/4");
        WriteTree(folder, version(3));
        addFiles(folder);
        const ReleaseResult built = BuildRelease(demoRelease());
        ASSERT_TRUE(built.ok) << built.error.toStdString();
    }
    // The release of the site's versions as the demo publishes them.
    ReleaseOptions demoRelease() const
    {
        ReleaseOptions release;
        release.versionsFolder = work.filePath("site/versions");
        release.outFolder = work.filePath("site");
        release.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
        release.run32 = release.run64 = QStringLiteral("vs-demo-game");
        release.startPage = release.url + QStringLiteral("/launcher/");
        release.nginxLocations = LauncherPageNginxLocations(loginSocket());
        return release;
    }
    // The install folder becomes a file system of its own of this size (as root, which CI is).
    void mountSmallDisk(int mebibytes)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(game()).constData(), "tmpfs", 0,
                          QStringLiteral("size=%1m").arg(mebibytes).toLatin1().constData()),
                  0)
            << std::strerror(errno);
        m_mounted = true;
        QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    }
    // Requests in nginx's log that fetched bytes of this path (a size query asks with HEAD).
    int fetches(const QString& path) const
    {
        return static_cast<int>(nginx->accessLog().count(QRegularExpression("\"GET [^ \"]*" + path)));
    }

private:
    bool m_mounted = false;
    qint64 m_largeBytes = 0;
};

TEST_F(UpdaterControlTest, AClientOrAPatchThatDoesNotFitStopsBeforeTheGameIsTouched)
{
    mountSmallDisk(64);
    if (IsSkipped())
        return;
    // The client download: nothing of its files is fetched.
    publishLargeClient({256});
    const UpdaterRun download = update();
    EXPECT_EQ(download.exitCode, 1) << download.output.toStdString();
    const QString folder = QRegularExpression::escape(game());
    EXPECT_TRUE(download.output.contains(
        QRegularExpression("error 402: In order to perform a download, you need 2\\d\\d\\.\\d MiB in " +
                           folder + " \\(6\\d\\.\\d MiB free\\) or more freed disk space")))
        << download.output.toStdString();
    EXPECT_TRUE(download.output.contains(
        QRegularExpression("cause: needs 2\\d\\d\\.\\d MiB in " + folder + ", 6\\d\\.\\d MiB free")))
        << download.output.toStdString();
    EXPECT_EQ(fileBytesAsked(), 0u);
    EXPECT_EQ(gameFiles(), Tree{});

    // A patch whose download fits but whose new file does not: it is not applied and the game stays at
    // its version, whole; the patch file stays for the next run.
    publishVersion4(
        [](const QString& folder) { WriteBytes(folder + "/data/zeros.bin", QByteArray(80 << 20, '\0')); });
    installVersion(3);
    const UpdaterRun patch = update();
    EXPECT_EQ(patch.exitCode, 1) << patch.output.toStdString();
    EXPECT_TRUE(patch.output.contains(
        QRegularExpression("error 604: In ofrder to perform the patch, you need 80\\.\\d MiB in " + folder +
                           " \\(\\d+\\.\\d MiB free\\)")))
        << patch.output.toStdString();
    EXPECT_TRUE(patch.output.contains(QRegularExpression("cause: needs 80\\.\\d MiB in " + folder)))
        << patch.output.toStdString();
    EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray("3\n"));
    Tree left = gameFiles();
    EXPECT_EQ(left.erase("4.JRP"), 1u);
    left.erase("4.JRP.resume");
    EXPECT_EQ(left, version(3));
}

struct Sample {
    double seconds;
    qint64 bytes;
};

TEST_F(UpdaterControlTest, TheBandwidthCapHoldsOverEveryParallelTransferTogether)
{
    // Eight files of 16 MiB: the client download fetches them over four connections at once.
    publishLargeClient(std::vector<int>(8, 16));
    constexpr double kCap = 8.0 * 1024 * 1024;
    std::unique_ptr<QProcess> run(startUpdate({"--limit-rate", "8M"}));
    ASSERT_TRUE(run->waitForStarted(10000));
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    while (run->state() == QProcess::Running && clock.elapsed() < 60000) {
        samples.push_back({clock.elapsed() / 1000.0, largeBytesHeld()});
        run->waitForFinished(100);
    }
    run->waitForFinished(30000);
    const QString output = QString::fromUtf8(run->readAll());
    ASSERT_EQ(run->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("(cap 8 MiB/s)")) << output.toStdString();
    EXPECT_EQ(gameFiles(), largeClient());

    // Every 10 s window from the first second after the first byte until the last byte arrived.
    const auto first =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.bytes > 0; });
    const auto last =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.bytes == 128ll << 20; });
    ASSERT_NE(first, samples.end());
    ASSERT_NE(last, samples.end());
    int windows = 0;
    double lowest = 1e18;
    double highest = 0;
    for (auto from = first; from != last; ++from) {
        if (from->seconds < first->seconds + 1.0)
            continue;
        const auto to =
            std::find_if(from, last + 1, [&](const Sample& s) { return s.seconds >= from->seconds + 10.0; });
        if (to == last + 1)
            break;
        const double rate = static_cast<double>(to->bytes - from->bytes) / (to->seconds - from->seconds);
        lowest = std::min(lowest, rate);
        highest = std::max(highest, rate);
        ++windows;
    }
    ASSERT_GT(windows, 3) << "the transfer ran " << last->seconds - first->seconds << " s";
    // The cap is never passed, whatever the machine's load. How close the transfers come to it from below
    // depends on the processor time the updater gets on a shared machine (bench/rate_cap measures it on a
    // quiet one; the bucket's own accuracy is a unit test): here only a cap that throttles far too hard
    // fails.
    EXPECT_LE(highest, kCap * 1.05) << "fastest 10 s: " << highest / kCap * 100 << " % of the cap";
    const double average = static_cast<double>(last->bytes - first->bytes) / (last->seconds - first->seconds);
    EXPECT_GE(average, kCap * 0.25) << "on average " << average / kCap * 100 << " % of the cap";
    std::printf("cap 8 MiB/s over %d windows of 10 s: %.2f %% .. %.2f %% of the cap\n", windows,
                lowest / kCap * 100, highest / kCap * 100);
}

TEST_F(UpdaterControlTest, EveryRequestGoesThroughTheProxyTheVariablesOrTheSettingName)
{
    // The site is published under a name only the proxy resolves: a request that bypassed it would fail.
    ForwardProxy proxy({{"vessaria.test", "127.0.0.1"}});
    ASSERT_TRUE(proxy.isRunning());
    const QString origin = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString hidden = QStringLiteral("vessaria.test:%1").arg(port);
    QStringList published{work.filePath("site/DefaultService.ini")};
    for (const QString& name : QDir(configFolder()).entryList({"*.ini"}, QDir::Files))
        published << configFolder() + '/' + name;
    for (const QString& file : published)
        WriteBytes(file, ReadBytes(file).replace(origin.toLatin1(), hidden.toLatin1()));
    const QString proxyAddress = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FreeLoopbackPort());
    const QString deadSocks = QStringLiteral("socks5h://127.0.0.1:%1").arg(FreeLoopbackPort());
    // A player's folder of its own whose launcher.config names `setting` (none when empty), and the
    // updater's environment with `variable` as http_proxy.
    const auto prepare = [&](const QString& folder, const QString& variable, const QString& setting) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::copy(work.filePath("site/DefaultService.ini"), folder + "/DefaultService.ini");
        if (!setting.isEmpty())
            WriteBytes(folder + "/launcher.config", "[LAUNCHER.CONFIG]\nPROXY=" + setting.toUtf8() + "\n");
        QProcessEnvironment env = environment();
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.remove(name);
        env.insert("http_proxy", variable);
        env.insert("VS_MUTEX_DIR", folder + ".locks");
        return env;
    };
    struct Case {
        const char* name;
        QString variable; // http_proxy
        QString setting;  // launcher.config's PROXY
        QString request;  // what the proxy logs of every request (a pattern)
    };
    const Case cases[] = {
        {"http_proxy", "http://" + proxyAddress, {}, "^HTTP (GET|HEAD) http://" + hidden + '/'},
        {"PROXY over a dead http_proxy", dead, "socks5h://" + proxyAddress, "^SOCKS5 " + hidden + '$'},
    };
    int logged = 0;
    for (const Case& c : cases) {
        const UpdaterRun run =
            finish(startUpdater({"--dir", game(), "--yes"}, prepare(game(), c.variable, c.setting)));
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output.toStdString();
        const QStringList requests = proxy.requests().mid(logged);
        logged += requests.size();
        Tree installed = gameFiles();
        installed.erase("launcher.config");
        EXPECT_EQ(installed, version(3)) << c.name;
        ASSERT_FALSE(requests.isEmpty()) << c.name;
        for (const QString& request : requests)
            EXPECT_TRUE(request.contains(QRegularExpression(c.request)))
                << c.name << ": " << request.toStdString();
    }

    // A proxy that is down, named by the setting or the variable, over http or socks5: the run fails
    // naming the proxy, not the server behind it nor the proxy's password, and the working proxy the
    // setting overrides sees nothing. They run at once, as each spends its attempts.
    struct Down {
        const char* name;
        QString variable;
        QString setting;
        QString named; // the proxy the error names
    };
    const Down down[] = {
        {"PROXY naming a dead proxy", "http://" + proxyAddress,
         dead.sliced(0, 7) + "player:secret@" + dead.sliced(7), dead},
        {"PROXY naming a dead socks5 proxy", "http://" + proxyAddress, deadSocks, deadSocks},
        {"http_proxy naming a dead proxy", dead, {}, dead},
    };
    std::vector<std::unique_ptr<QProcess>> runs;
    const auto folderOf = [&](const Down& c) {
        return work.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
    };
    for (const Down& c : down)
        runs.emplace_back(
            startUpdater({"--dir", folderOf(c), "--yes"}, prepare(folderOf(c), c.variable, c.setting)));
    for (size_t i = 0; i < runs.size(); ++i) {
        const UpdaterRun run = finish(runs[i].release());
        EXPECT_EQ(run.exitCode, 1) << down[i].name << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("cause: ") && run.output.contains("the proxy " + down[i].named))
            << down[i].name << "\n"
            << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("secret") || logTextIn(folderOf(down[i])).contains("secret"))
            << down[i].name << "\n"
            << run.output.toStdString();
    }
    EXPECT_EQ(proxy.requests().mid(logged), QStringList{});
}

// Bytes the game folder holds of the published client's files (what a stopped run leaves, parts included).
qint64 BytesHeldOf(const Tree& client, const QString& folder)
{
    qint64 held = 0;
    for (const auto& [path, bytes] : client)
        held += std::min<qint64>(QFileInfo(folder + '/' + path).size(), bytes.size());
    return held;
}

TEST_F(UpdaterControlTest, ADownloadKilledAnywhereGoesOnInsideItsFilesAndDropsWhatChangedOnTheServer)
{
    // A file of 256 MiB and three of 16 MiB on four connections, at a rate slow enough to be killed at
    // 60 % and fast enough for a short test.
    publishLargeClient({256, 16, 16, 16});
    const Tree client = largeClient();
    qint64 clientBytes = 0;
    for (const auto& [path, bytes] : client)
        clientBytes += bytes.size();
    const auto killAt = [&](double share) {
        std::unique_ptr<QProcess> run(startUpdate({"--limit-rate", "64M"}));
        EXPECT_TRUE(run->waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (run->state() == QProcess::Running && largeBytesHeld() < largeBytes() * share &&
               clock.elapsed() < 60000)
            run->waitForFinished(20);
        run->kill();
        run->waitForFinished(10000);
        return BytesHeldOf(client, game());
    };
    const qint64 held = killAt(0.6);
    ASSERT_GT(held, largeBytes() / 2);
    ASSERT_LT(held, clientBytes);
    ASSERT_LT(QFileInfo(game() + "/data/large1.bin").size(), qint64{256} << 20)
        << "killed inside the big file";
    const uint64_t askedBefore = fileBytesAsked();
    const UpdaterRun rerun = update();
    ASSERT_EQ(rerun.exitCode, 0) << rerun.output.toStdString();
    EXPECT_EQ(gameFiles(), client);
    const uint64_t asked = fileBytesAsked() - askedBefore;
    EXPECT_LE(asked, static_cast<uint64_t>(clientBytes - held + (4 << 20)))
        << "missing " << clientBytes - held << " bytes, asked for " << asked;

    // Four files of 16 MiB stopped half way, then the server's files change: what was kept of them is
    // dropped, and the game ends byte for byte at the server's new version.
    QDir(game()).removeRecursively();
    QDir().mkpath(game());
    QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    publishLargeClient(std::vector<int>(4, 16));
    killAt(0.5);
    publishLargeClient(std::vector<int>(4, 16), 100);
    const Tree changed = largeClient();
    const UpdaterRun after = update();
    ASSERT_EQ(after.exitCode, 0) << after.output.toStdString();
    EXPECT_EQ(gameFiles(), changed);
    EXPECT_EQ(QDir(game() + "/data").entryList({"*.resume"}, QDir::Files), QStringList{});
}

// The engine's client download on a thread of its own at a capped rate, as the window's job runs it.
class EngineDownload {
public:
    EngineDownload(int port, const QString& folder, uint64_t rate)
        : m_downloader({QStringLiteral("127.0.0.1:%1").arg(port)}, 80, "/content/Client/download/client.vsoc",
                       folder, notifications())
    {
        SetTransferRateLimit(rate);
        m_worker = std::thread([this] { m_downloader.Run(); });
    }
    ~EngineDownload()
    {
        ResumeTransfers();
        if (m_worker.joinable())
            m_worker.join();
        SetTransferRateLimit(0);
    }
    // Waits for the end: empty when the download finished, else its error.
    QString wait()
    {
        m_worker.join();
        return m_finished ? QString() : m_error;
    }
    // How often the download made its start known (a job of the window).
    int begins() const { return m_begins; }

private:
    BlockDownloadNotifications notifications()
    {
        BlockDownloadNotifications notify;
        notify.error = [this](uint32_t code, const QString& file, const QString& cause) {
            m_error = QStringLiteral("%1 %2 %3").arg(code).arg(file, cause);
        };
        notify.begin = [this](uint32_t, uint32_t, uint64_t) {
            ++m_begins;
            return true;
        };
        notify.fileStart = [](const QString&, uint32_t, uint32_t) { return true; };
        notify.bytes = [](uint64_t, uint64_t, uint64_t) {};
        notify.finished = [this] { m_finished = true; };
        return notify;
    }

    QString m_error = QStringLiteral("no outcome");
    bool m_finished = false;
    int m_begins = 0;
    BlockDownloader m_downloader;
    std::thread m_worker;
};

// The engine's pause, as the window's PAUSE button makes it: the files stop growing at once, the
// pauses cost no attempt (more of them than a file has attempts), and the download ends whole.
TEST_F(UpdaterControlTest, APausedDownloadStopsAtOnceAndGoesOnWhereItWas)
{
    publishLargeClient(std::vector<int>(4, 16));
    EngineDownload download(port, game(), 16u << 20);
    for (int pause = 0; pause < BlockDownloader::kFileAttempts + 1; ++pause) {
        QThread::msleep(700);
        const qint64 atPause = largeBytesHeld();
        PauseTransfers();
        QThread::msleep(1000);
        const qint64 stopped = largeBytesHeld();
        // What the sockets hold at the pause is not written: once tens of MiB went to disk after the pause.
        EXPECT_LE(stopped - atPause, 4 << 20) << "pause " << pause << ": written after the pause";
        QThread::msleep(1500);
        EXPECT_EQ(largeBytesHeld(), stopped) << "pause " << pause << ": the files still grow";
        ResumeTransfers();
    }
    const QString error = download.wait();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(gameFiles(), largeClient());
}

// Body bytes nginx handed to the connections of the requests whose line matches `request` (its log has
// them once each request ended: a pause cuts them). With a small send buffer fixed on the server's side,
// that is what crossed to the client, give or take that buffer.
qint64 BytesServed(const QString& accessLog, const QString& request)
{
    const QRegularExpression line("\"GET " + request + "[^\"]* HTTP/1\\.1\" \\d+ (\\d+) ");
    qint64 bytes = 0;
    for (const QRegularExpressionMatch& m : line.globalMatch(accessLog))
        bytes += m.captured(1).toLongLong();
    return bytes;
}

// The player sets a lower cap in the middle of a download (the options dialog applies it at once): from
// then on it holds for what the server sends, not only for what is written. The transfers that ran are
// cut and go on over new connections, whose buffers fit the new cap; the old ones had been grown by the
// kernel for the higher rate and would take megabytes at once at the link's speed. nginx logs what it
// handed to each connection when its request ends: what the requests still running two seconds after the
// change, cut later by a pause, sent is what crossed the wire after it.
TEST_F(UpdaterControlTest, ACapSetLowerDuringADownloadHoldsOnTheWireFromThen)
{
    nginx->stop();
    startServer({}, "sndbuf=64k");
    ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
    constexpr qint64 kHigh = 64 << 20;
    constexpr qint64 kCap = 8 << 20;
    const QString bigFile = work.filePath("site/www/big.bin");
    WriteLargeFile(bigFile, 96, 7);
    publishLargeClient({48, 48});
    const QString singleCopy = game() + "/big.bin";
    std::unique_ptr<EngineDownload> client;
    std::thread single;
    int singleResult = -1;
    struct Case {
        const char* name;
        QString request; // nginx's log line of its transfers
        std::function<void()> start;
        std::function<qint64()> held;
        std::function<QString()> finish; // empty when it ended whole
    };
    const Case cases[] = {
        {"the client download over four connections", "/content/Client/download/client\\.vsoc\\?begin=",
         [&] { client = std::make_unique<EngineDownload>(port, game(), kHigh); },
         [&] { return largeBytesHeld(); },
         [&] {
             const QString error = client->wait();
             return error.isEmpty() && gameFiles() != largeClient() ? QStringLiteral("not whole") : error;
         }},
        {"a single file (a patch)", "/big\\.bin",
         [&] {
             SetTransferRateLimit(kHigh);
             single = std::thread([&] {
                 singleResult = DownloadFile(QStringLiteral("127.0.0.1:%1").arg(port), "/big.bin", singleCopy,
                                             true, 0, nullptr, 0);
             });
         },
         [&] { return QFileInfo(singleCopy).size(); },
         [&] {
             single.join();
             return singleResult != 0 ? QStringLiteral("failed: %1").arg(singleResult)
                    : ReadBytes(singleCopy) != ReadBytes(bigFile) ? QStringLiteral("not whole")
                                                                  : QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        QDeadlineTimer deadline(60000);
        while (c.held() < (32 << 20) && !deadline.hasExpired())
            QThread::msleep(5);
        SetTransferRateLimit(kCap);
        QElapsedTimer running;
        running.start();
        QThread::msleep(2000);
        const qint64 before = BytesServed(nginx->accessLog(), c.request);
        QThread::msleep(2000);
        PauseTransfers();
        // The new cap's pace since the change, and a second of it for what the new connections' buffers
        // and the bucket's first tenth of a second let in at once (once paused, nothing more is taken).
        const qint64 allowed = kCap * (running.elapsed() + 1000) / 1000;
        QThread::msleep(1500);
        const qint64 after = BytesServed(nginx->accessLog(), c.request) - before;
        EXPECT_LE(after, allowed) << after / 1048576.0 << " MiB sent after the change, the cap allows "
                                  << allowed / 1048576.0 << " MiB";
        std::printf("%s: %.1f MiB sent in the %.1f s after the cap went from 64 to 8 MiB/s\n", c.name,
                    after / 1048576.0, running.elapsed() / 1000.0);
        // The rest uncapped: the download ends whole.
        SetTransferRateLimit(0);
        ResumeTransfers();
        const QString outcome = c.finish();
        EXPECT_TRUE(outcome.isEmpty()) << outcome.toStdString();
    }
}

// The publisher replaces the client during the player's download, while it is paused or while it runs: the
// container's bytes at the places the files go on from are another version's (a running download's
// transfers are cut by the server's restart). The parts of the changed
// files are dropped, never mixed, and the same job ends byte for byte at the server's new version.
TEST_F(UpdaterControlTest, AClientPublishedAnewDuringTheDownloadIsFetchedAnewInTheSameJob)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "published during a pause" : "published while the download runs");
        // Each case starts from an empty game: the files of the client but the launcher's own go.
        for (const auto& [name, bytes] : gameFiles())
            QFile::remove(game() + "/" + name);
        publishLargeClient({16, 16});
        EngineDownload download(port, game(), 8u << 20);
        QDeadlineTimer deadline(30000);
        while (largeBytesHeld() < (4 << 20) && !deadline.hasExpired())
            QThread::msleep(20);
        if (paused) {
            PauseTransfers();
            QThread::msleep(1000);
        }
        const qint64 held = largeBytesHeld();
        EXPECT_GT(held, 0);
        EXPECT_LT(held, largeBytes()) << "published before the download's end";
        publishLargeClient({16, 16}, 100);
        if (!paused) {
            // The publisher restarts its server with the new release: the transfers are cut and asked again.
            nginx->stop();
            startServer();
            ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
        }
        ResumeTransfers();
        const QString error = download.wait();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(gameFiles(), largeClient());
        EXPECT_EQ(download.begins(), 1) << "one job to the end";
        EXPECT_EQ(QDir(game() + "/data").entryList({"*.resume"}, QDir::Files), QStringList{});
    }
}

} // namespace

// The publisher's mirrors: more nginx servers with a copy of the site, named in Config.ini by the tool.
class MirrorTest : public UpdaterControlTest {
protected:
    // nginx on a copy of the site (the folder holding content/), at most rateLimit per connection.
    static std::unique_ptr<NginxServer> startMirror(const QString& root, const QString& rateLimit = {})
    {
        auto server = std::make_unique<NginxServer>(root, [rateLimit](int) {
            return (rateLimit.isEmpty() ? QString() : "    limit_rate " + rateLimit + ";\n") +
                   ContainerNginxLocations();
        });
        EXPECT_TRUE(server->isRunning()) << server->errorText().toStdString();
        return server;
    }
    void publishMirrors(const std::vector<const NginxServer*>& mirrors)
    {
        ReleaseOptions release = demoRelease();
        release.mirrors = QStringList();
        for (const NginxServer* mirror : mirrors)
            release.mirrors->append("http://" + mirror->hostSetting());
        const ReleaseResult built = BuildRelease(release);
        ASSERT_TRUE(built.ok) << built.error.toStdString();
    }
    // Requests for bytes of the client's files (the header and the manifest left out) in a server's log.
    static int fileRequests(const NginxServer& server)
    {
        static const QRegularExpression query(QStringLiteral("client\\.vsoc\\?begin=(\\d+)&end="));
        int requests = 0;
        for (const QRegularExpressionMatch& m : query.globalMatch(server.accessLog()))
            requests += m.captured(1).toULongLong() > 13 ? 1 : 0;
        return requests;
    }
    static void expectNoErrorShown(const UpdaterRun& run)
    {
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("error", Qt::CaseInsensitive) || run.output.contains("cause:"))
            << run.output.toStdString();
    }
};

TEST_F(MirrorTest, AHostKilledDuringTheDownloadLeavesItsRequestsToTheOthers)
{
    // Three hosts slow enough that the first one is killed a quarter of the way.
    startServer("1m");
    ASSERT_TRUE(nginx->isRunning());
    const auto second = startMirror(work.filePath("site/www"), "1m");
    const auto third = startMirror(work.filePath("site/www"), "1m");
    publishMirrors({second.get(), third.get()});
    EXPECT_TRUE(ReadBytes(configFolder() + "/Config.ini")
                    .contains(QStringLiteral("[MIRROR]\r\nURL1=%1/content\r\nURL2=%2/content\r\n")
                                  .arg(second->hostSetting(), third->hostSetting())
                                  .toUtf8()));
    publishLargeClient(std::vector<int>(4, 8));
    std::unique_ptr<QProcess> run(startUpdate());
    ASSERT_TRUE(run->waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    while (run->state() == QProcess::Running && largeBytesHeld() < (8ll << 20) && clock.elapsed() < 60000)
        run->waitForFinished(20);
    const qint64 heldAtKill = largeBytesHeld();
    const int firstHostRequests = fileRequests(*nginx);
    nginx->stop();
    const UpdaterRun finished = finish(run.release());
    expectNoErrorShown(finished);
    EXPECT_EQ(gameFiles(), largeClient());
    // The first host was serving its share when it went.
    EXPECT_GT(firstHostRequests, 0);
    EXPECT_LT(heldAtKill, 32ll << 20);
    EXPECT_GT(fileRequests(*second), 0);
    EXPECT_GT(fileRequests(*third), 0);
}

TEST_F(MirrorTest, AHostServingAFlippedByteLosesToTheManifestsChecksums)
{
    const QString flipped = work.filePath("flipped");
    const auto bad = startMirror(flipped);
    publishMirrors({bad.get()});
    publishLargeClient(std::vector<int>(4, 8));
    // The mirror's copy of the container has one byte flipped in every MiB after the header and manifest.
    QByteArray copy = ReadBytes(container());
    for (qsizetype at = 1 << 20; at < copy.size(); at += 1 << 20)
        copy[at] = static_cast<char>(copy[at] ^ 0x20);
    WriteBytes(flipped + "/content/Client/download/client.vsoc", copy);
    const UpdaterRun run = update();
    expectNoErrorShown(run);
    EXPECT_EQ(gameFiles(), largeClient());
    EXPECT_GT(fileRequests(*bad), 0);
}

// The main host still serves the previous release while its two mirrors serve the new one: the client
// comes whole from the mirrors, never mixed with the previous release's header, manifest or bytes, and the
// log names the host left out.
TEST_F(MirrorTest, AHostStillOnThePreviousReleaseIsLeftOutOfTheDownload)
{
    const QString current = work.filePath("current");
    const auto second = startMirror(current);
    const auto third = startMirror(current);
    publishMirrors({second.get(), third.get()});
    publishLargeClient(std::vector<int>(4, 8), 100);
    const Tree newest = largeClient();
    WriteBytes(current + "/content/Client/download/client.vsoc", ReadBytes(container()));
    publishLargeClient(std::vector<int>(4, 8), 1, 2);
    const UpdaterRun run = update();
    expectNoErrorShown(run);
    EXPECT_EQ(gameFiles(), newest);
    EXPECT_EQ(fileRequests(*nginx), 0);
    EXPECT_GT(fileRequests(*second), 0);
    EXPECT_GT(fileRequests(*third), 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("content host [^ ]*127\\.0\\.0\\.1:%1/content is out of step and left out of this "
                       "download: it serves client version 2 of [^ ]*client\\.vsoc, [^ ]*:%2/content serves "
                       "version 3")
            .arg(port)
            .arg(second->port()))))
        << log.toStdString();
}

TEST_F(MirrorTest, WhenEveryHostFailsTheErrorNamesEachHostAndItsFailure)
{
    const auto unavailable = std::make_unique<NginxServer>(
        work.filePath("site/www"), [](int) { return QStringLiteral("    location / { return 503; }\n"); });
    ASSERT_TRUE(QDir().mkpath(work.filePath("empty")));
    const auto empty = startMirror(work.filePath("empty"));
    ASSERT_TRUE(unavailable->isRunning());
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort());
    const QString config = configFolder() + "/Config.ini";
    QString text = QString::fromUtf8(ReadBytes(config));
    text.replace(QStringLiteral("127.0.0.1:%1/content").arg(port), dead + "/content");
    WriteBytes(config, (text + QStringLiteral("[MIRROR]\r\nURL1=%1/content\r\nURL2=%2/content\r\n")
                                   .arg(unavailable->hostSetting(), empty->hostSetting()))
                           .toUtf8());
    const UpdaterRun run = update();
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    for (const QString& expected :
         {dead + "/content: cannot connect to the server", unavailable->hostSetting() + "/content: HTTP 503",
          empty->hostSetting() + "/content: HTTP 404"})
        EXPECT_TRUE(run.output.contains(expected)) << expected.toStdString() << "\n"
                                                   << run.output.toStdString();
    EXPECT_EQ(gameFiles(), Tree{});
}
