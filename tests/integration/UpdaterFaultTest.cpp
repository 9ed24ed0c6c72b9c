// The console updater under faults a player's machine brings: killed with SIGKILL at seeded points of its
// file changes (a preloaded shim counts them and kills the process just before the chosen one) and run
// again, which must end with the game exactly at the expected state and nothing of the killed run left;
// a disk that fills during a download or a patch;
// symbolic links planted in the install folder, which must never lead a write or a delete outside it.
// Also the publisher tool's commands that prepare such a site.

#include "DemoSiteFixture.h"

#include <QRandomGenerator>
#include <functional>

namespace {

constexpr quint32 kSeed = 20261215;
constexpr int kPoints = 20;

// The updater with the file-change shim of tests/support/fs_fault_shim.cpp preloaded.
class ShimmedUpdaterTest : public DemoSiteTest {
protected:
    QProcess* startShimmed(const QStringList& extra, const QString& variable, const QString& value) const
    {
        QProcessEnvironment env = environment();
        env.insert("LD_PRELOAD", QStringLiteral(VS_FS_FAULT_SHIM));
        env.insert(variable, value);
        return startUpdater(QStringList{"--dir", game(), "--yes"} + extra, env);
    }
    void resetGame()
    {
        QDir(game()).removeRecursively();
        QDir().mkpath(game());
        QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    }
};

class CrashConsistencyTest : public ShimmedUpdaterTest {
protected:
    qint64 countChanges(const QStringList& extra)
    {
        const QString countFile = work.filePath("changes");
        const UpdaterRun run = finish(startShimmed(extra, "VS_CHANGE_COUNT_FILE", countFile));
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        return ReadBytes(countFile).trimmed().toLongLong();
    }
    // For kPoints seeded changes of the run that prepare() sets up: kill the run just before that change,
    // run the updater again and hand the outcome to check().
    void killAndRerun(const std::function<void()>& prepare, const QStringList& extra,
                      const std::function<void(const std::string& where)>& check)
    {
        prepare();
        const qint64 changes = countChanges(extra);
        ASSERT_GT(changes, kPoints);
        QRandomGenerator random(kSeed);
        int killed = 0;
        for (int i = 0; i < kPoints; ++i) {
            // Runs differ a little in their number of changes (progress and log lines); the last tenth
            // is left out so that every chosen change happens.
            const qint64 point =
                1 + static_cast<qint64>(random.bounded(static_cast<quint32>(changes * 9 / 10)));
            const std::string where =
                "killed before change " + std::to_string(point) + " of " + std::to_string(changes);
            prepare();
            std::unique_ptr<QProcess> run(startShimmed(extra, "VS_CRASH_AT", QString::number(point)));
            run->waitForFinished(120000);
            killed += run->exitStatus() == QProcess::CrashExit ? 1 : 0;
            const UpdaterRun rerun = update(extra);
            ASSERT_EQ(rerun.exitCode, 0) << where << "\n" << rerun.output.toStdString();
            check(where);
        }
        EXPECT_EQ(killed, kPoints);
    }
};

TEST_F(CrashConsistencyTest, ClientDownloadAndPatchesKilledAnywhereEndAtTheLastVersion)
{
    killAndRerun([this] { resetGame(); }, {},
                 [this](const std::string& where) {
                     EXPECT_EQ(gameFiles(), version(3)) << where;
                     EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray("3\n")) << where;
                 });
}

TEST_F(CrashConsistencyTest, PatchKilledAnywhereEndsAtTheLastVersion)
{
    killAndRerun(
        [this] {
            resetGame();
            installVersion(1);
        },
        {},
        [this](const std::string& where) {
            EXPECT_EQ(gameFiles(), version(3)) << where;
            EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray("3\n")) << where;
        });
}

TEST_F(CrashConsistencyTest, UninstallKilledAnywhereEndsWithOnlyThePlayersFiles)
{
    const QByteArray settings = ReadBytes(work.filePath("site/DefaultService.ini"));
    killAndRerun(
        [this] {
            resetGame();
            installVersion(3);
            WriteBytes(game() + "/data/screenshots/mine.png", "kept");
        },
        {"--uninstall"},
        [&](const std::string& where) {
            EXPECT_TRUE(WaitUntilGone(game() + "/uninstall.sh")) << where;
            EXPECT_EQ(WithoutRunningLog(ReadTree(game())), (Tree{{"DefaultService.ini", settings},
                                                                 {"data/", {}},
                                                                 {"data/screenshots/", {}},
                                                                 {"data/screenshots/mine.png", "kept"}}))
                << where;
        });
}

class DiskFullTest : public ShimmedUpdaterTest {
protected:
    qint64 servedSize(const QString& path) const
    {
        return QFileInfo(work.filePath("site/www/content/Client/" + path)).size();
    }
};

// Bytes the application of a patch from version `from` to the next writes: every file of the new version
// that the old one does not hold as it is.
qint64 BytesChangedBetween(const Tree& from, const Tree& to)
{
    qint64 bytes = 0;
    for (const auto& [path, content] : to) {
        const auto old = from.find(path);
        if (old == from.end() || old->second != content)
            bytes += content.size();
    }
    return bytes;
}

TEST_F(DiskFullTest, AFullDiskStopsTheRunWithItsCauseAndARunWithSpaceEndsAtTheLastVersion)
{
    const qint64 client = servedSize("download/client.vsoc");
    const qint64 patch2 = servedSize("patch/2.JRP");
    const qint64 patch3 = servedSize("patch/3.JRP");
    const qint64 applied = BytesChangedBetween(version(1), version(2));
    ASSERT_GT(client, 0);
    ASSERT_GT(patch2, 0);
    ASSERT_GT(applied, 256 * 1024);
    struct Case {
        const char* name;
        int installed;
        qint64 diskBytes;    // what the disk takes before it is full
        const char* message; // the error the run stops with
        bool patchFileGone;  // the patch file that could not be applied takes no room
    };
    const Case cases[] = {
        {"client download", 0, client / 4, "An error occurred while downloading file. (errorcode : 2001)",
         false},
        {"patch download", 1, patch2 / 2, "An error occurred while downloading the file. (filename : 2.JRP)",
         false},
        // Both patch files arrive (the next one is fetched while the first is applied); the application
        // of the first fills the disk half way.
        {"patch application", 1, patch2 + patch3 + applied / 2, "or more freed disk space.", true},
    };
    for (const Case& c : cases) {
        resetGame();
        if (c.installed > 0)
            installVersion(c.installed);
        const UpdaterRun full = finish(startShimmed({}, "VS_DISK_BYTES", QString::number(c.diskBytes)));
        EXPECT_EQ(full.exitCode, 1) << c.name << "\n" << full.output.toStdString();
        EXPECT_TRUE(full.output.contains(c.message)) << c.name << "\n" << full.output.toStdString();
        EXPECT_TRUE(full.output.contains("No space left on device")) << c.name << "\n"
                                                                     << full.output.toStdString();
        // Nothing half-written counts as done: the old version stays recorded (a patch is applied again
        // from where it stopped), or the game waits for its download.
        EXPECT_EQ(ReadBytes(game() + "/version.dat"),
                  c.installed > 0 ? QByteArray::number(c.installed) + "\n" : QByteArray("<missing>"))
            << c.name;
        EXPECT_FALSE(QFile::exists(game() + "/config.filecheck")) << c.name << ": a full disk is no damage";
        if (c.patchFileGone) {
            EXPECT_FALSE(QFile::exists(game() + "/2.JRP")) << c.name;
        }
        const UpdaterRun freed = update();
        ASSERT_EQ(freed.exitCode, 0) << c.name << "\n" << freed.output.toStdString();
        EXPECT_EQ(gameFiles(), version(3)) << c.name;
    }
}

class PlantedLinkTest : public DemoSiteTest {
protected:
    // Replaces a folder of the game with a link to a copy of it outside, and returns that copy.
    QString linkOutside(const QString& folder)
    {
        const QString copy = outside.filePath(folder);
        WriteTree(copy, subtree(ReadTree(game()), folder));
        WriteBytes(copy + "/planted.txt", "outside");
        QDir(game() + '/' + folder).removeRecursively();
        EXPECT_TRUE(QFile::link(copy, game() + '/' + folder));
        return copy;
    }
    static Tree subtree(const Tree& tree, const QString& folder)
    {
        Tree part;
        for (const auto& [path, bytes] : tree) {
            if (path.startsWith(folder + '/') && path.size() > folder.size() + 1)
                part[path.mid(folder.size() + 1)] = bytes;
        }
        return part;
    }
    QTemporaryDir outside;
};

TEST_F(PlantedLinkTest, NoDownloadPatchOrUninstallWritesOrDeletesThroughALink)
{
    struct Case {
        const char* name;
        int installed; // 0: nothing installed yet
        const char* folder;
        QStringList extra;
    };
    const Case cases[] = {
        {"download", 0, "Jrc", {}},
        {"patch", 1, "Jrc", {}},
        {"uninstall", 3, "Jrc", {"--uninstall"}},
    };
    for (const Case& c : cases) {
        QDir(game()).removeRecursively();
        QDir(outside.path()).removeRecursively();
        QDir().mkpath(outside.path());
        QDir().mkpath(game() + '/' + c.folder);
        QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
        if (c.installed > 0)
            installVersion(c.installed);
        const QString copy = linkOutside(c.folder);
        const Tree before = ReadTree(outside.path());
        const UpdaterRun run = update(c.extra);
        EXPECT_EQ(ReadTree(outside.path()), before) << c.name << "\n" << run.output.toStdString();
        EXPECT_TRUE(QFileInfo(game() + '/' + c.folder).isSymLink()) << c.name;
    }
}

TEST(PublisherTool, SealingWithoutArchivesFailsAndNginxConfigCreatesItsFolders)
{
    QTemporaryDir dir;
    WriteBytes(dir.filePath("Jrc/readme.txt"), "no archives here");
    QProcess seal;
    seal.start(QStringLiteral(VS_PUBLISH), {"seal-archives", "--dir", dir.filePath("Jrc")});
    ASSERT_TRUE(seal.waitForFinished(30000));
    EXPECT_NE(seal.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(seal.readAllStandardError()).contains("no archives")) << "a clear cause";
    EXPECT_FALSE(QFile::exists(dir.filePath("Jrc/jrd00000.meta")));

    const QString prefix = dir.filePath("not/yet/there");
    QProcess conf;
    conf.start(QStringLiteral(VS_PUBLISH), {"nginx-conf", "--root", dir.path(), "--port",
                                            QString::number(FreeLoopbackPort()), "--prefix", prefix});
    ASSERT_TRUE(conf.waitForFinished(30000));
    ASSERT_EQ(conf.exitCode(), 0) << conf.readAllStandardError().toStdString();
    WriteBytes(dir.filePath("nginx.conf"), conf.readAllStandardOutput());
    QProcess check;
    check.start("nginx", {"-t", "-q", "-c", dir.filePath("nginx.conf")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

} // namespace
