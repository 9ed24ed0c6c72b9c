// The console updater under faults a player's machine brings: killed with SIGKILL at seeded points of its
// file changes (a preloaded shim counts them and kills the process just before the chosen one) and run
// again, which must end with the game exactly at the expected state and nothing of the killed run left;
// a disk that fills during a download or a patch;
// symbolic links planted in the install folder, which must never lead a write or a delete outside it.
// Also the publisher tool's commands that prepare such a site.

#include "DemoSiteFixture.h"
#include "TestProcess.h"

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
        // What the failed write left is gone, so that the disk is not left full: every file is whole, of
        // the old version or the new one (a half-written patch file is neither).
        const Tree before = c.installed > 0 ? version(c.installed) : Tree{};
        const Tree after = version(3);
        for (const auto& [path, bytes] : gameFiles()) {
            const bool whole = (before.count(path) != 0 && before.at(path) == bytes) ||
                               (after.count(path) != 0 && after.at(path) == bytes);
            EXPECT_TRUE(whole) << c.name << ": " << path.toStdString() << " holds " << bytes.size()
                               << " bytes of something";
        }
        if (c.patchFileGone) {
            EXPECT_FALSE(QFile::exists(game() + "/2.JRP")) << c.name;
        }
        const UpdaterRun freed = update();
        ASSERT_EQ(freed.exitCode, 0) << c.name << "\n" << freed.output.toStdString();
        EXPECT_EQ(gameFiles(), version(3)) << c.name;
    }
}

// Links planted in the install folder, before a run or while it runs. Nothing outside may change, a
// refusal names the file and the link, and what the game holds inside stays whole.
class PlantedLinkTest : public ShimmedUpdaterTest {
protected:
    // Puts a link in the place of a folder or a file of the game, to a copy of it outside (a folder gets
    // one more file; a file the game does not have yet gets a link to nothing, which a write through it
    // would create), so that a step through the link would show outside.
    void linkOutside(const QString& path)
    {
        const QString inside = game() + '/' + path;
        const QString copy = outside.filePath(path);
        if (QFileInfo(inside).isDir() || !path.contains('.')) {
            WriteTree(copy, below(ReadTree(game()), path));
            WriteBytes(copy + "/planted.txt", "outside");
            QDir(inside).removeRecursively();
        } else if (QFile::exists(inside)) {
            WriteBytes(copy, ReadBytes(inside));
            QFile::remove(inside);
        }
        QDir().mkpath(QFileInfo(inside).absolutePath());
        ASSERT_TRUE(QFile::link(copy, inside)) << path.toStdString();
    }
    // The files of a tree below a folder, relative to it.
    static Tree below(const Tree& tree, const QString& folder)
    {
        Tree part;
        for (const auto& [path, bytes] : tree) {
            if (path.startsWith(folder + '/') && path.size() > folder.size() + 1)
                part[path.mid(folder.size() + 1)] = bytes;
        }
        return part;
    }
    // The files of a tree (no folders), without a path and what lies below it.
    static Tree filesOutside(const Tree& tree, const QString& path)
    {
        Tree rest;
        for (const auto& [name, bytes] : tree) {
            if (name != path && !name.startsWith(path + '/') && !name.endsWith('/'))
                rest[name] = bytes;
        }
        return rest;
    }
    void prepare(int installed)
    {
        resetGame();
        QDir(outside.path()).removeRecursively();
        QDir().mkpath(outside.path());
        if (installed > 0)
            installVersion(installed);
    }
    // The line of a run's output that gives the cause of its error.
    static QString causeLine(const QString& output)
    {
        for (const QString& line : output.split('\n')) {
            if (line.startsWith("  cause: "))
                return line;
        }
        return {};
    }
    QTemporaryDir outside;
};

TEST_F(PlantedLinkTest, LinksPlantedBeforeARunLeadNoWriteOrDeleteOutside)
{
    // Refused: a game file or folder is a link; the run stops naming it (an uninstall goes on and logs
    // it). Replaced: the link is in the place of a file the launcher keeps for itself, and is replaced (or
    // removed) without being followed. Kept: the run goes on without what lies behind the link.
    enum class Outcome { Refused, Replaced, Kept };
    struct Case {
        const char* name;
        int installed; // 0: nothing installed yet
        const char* path;
        QStringList extra;
        Outcome outcome;
    };
    const Case cases[] = {
        {"download, linked folder", 0, "Jrc", {}, Outcome::Refused},
        {"download, linked game file", 0, "data/readme.txt", {}, Outcome::Refused},
        {"download, linked version file", 0, "version.dat", {}, Outcome::Replaced},
        // The run's log is not written, and older logs behind the link are not pruned.
        {"download, linked log folder", 0, "Log", {}, Outcome::Kept},
        {"patch, linked folder", 1, "Jrc", {}, Outcome::Refused},
        {"patch, linked game file", 1, "data/readme.txt", {}, Outcome::Refused},
        {"patch, linked version file", 1, "version.dat", {}, Outcome::Replaced},
        {"patch, linked patch file", 1, "2.JRP", {}, Outcome::Replaced},
        {"uninstall, linked folder", 3, "Jrc", {"--uninstall"}, Outcome::Refused},
        {"uninstall, linked game file", 3, "data/readme.txt", {"--uninstall"}, Outcome::Replaced},
        {"uninstall, linked list file", 3, "filecheck.dat", {"--uninstall"}, Outcome::Replaced},
        {"uninstall, linked script", 3, "uninstall.sh", {"--uninstall"}, Outcome::Replaced},
    };
    for (const Case& c : cases) {
        prepare(c.installed);
        linkOutside(c.path);
        for (int i = 0; QLatin1String(c.path) == QLatin1String("Log") && i < 25; ++i)
            WriteBytes(outside.filePath(
                           QStringLiteral("Log/launcher_20200101_0000%1_1.log").arg(i, 2, 10, QChar('0'))),
                       "an older run");
        const Tree before = ReadTree(outside.path());
        const Tree installed = c.installed > 0 ? version(c.installed) : Tree();
        const UpdaterRun run = update(QStringList{"--verbose"} + c.extra);
        const std::string output = run.output.toStdString();
        EXPECT_EQ(ReadTree(outside.path()), before) << c.name << ": changed outside\n" << output;
        const bool uninstall = !c.extra.isEmpty();
        if (uninstall) {
            EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << output;
            EXPECT_TRUE(WaitUntilGone(game() + "/uninstall.sh")) << c.name;
            // Every game file is gone but what only the link reached.
            for (const auto& [path, bytes] : filesOutside(installed, c.path))
                EXPECT_FALSE(QFile::exists(game() + '/' + path)) << c.name << ": " << path.toStdString();
        } else if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << output;
            // Refused before any game file was written: the game is as it was (a refused patch leaves the
            // repair marker, as any patch that cannot be applied).
            Tree after = filesOutside(gameFiles(), c.path);
            after.erase("config.filecheck");
            EXPECT_EQ(after, filesOutside(installed, c.path)) << c.name;
            EXPECT_TRUE(causeLine(run.output).contains(c.path)) << c.name << "\n" << output;
        } else {
            EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << output;
            EXPECT_EQ(gameFiles(), version(3)) << c.name;
            EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray("3\n")) << c.name;
        }
        if (c.outcome != Outcome::Replaced) {
            EXPECT_TRUE(QFileInfo(game() + '/' + c.path).isSymLink()) << c.name << ": the link stays";
        }
        if (c.outcome == Outcome::Refused) {
            EXPECT_TRUE(run.output.contains(QStringLiteral("\"%1\" is a symbolic link").arg(c.path)) ||
                        run.output.contains(QStringLiteral("%1: it is a symbolic link").arg(c.path)))
                << c.name << ": the cause names the link\n"
                << output;
        } else if (c.outcome == Outcome::Replaced) {
            EXPECT_FALSE(QFileInfo(game() + '/' + c.path).isSymLink()) << c.name << ": the link is replaced";
        }
    }
}

TEST_F(PlantedLinkTest, AFolderSwappedForALinkDuringARunLeadsNoWriteOutside)
{
    struct Case {
        const char* name;
        int installed;
        const char* swapOn; // the file whose creation the swap comes just before
    };
    const Case cases[] = {
        {"client download", 0, "JRD00001.JRC"},
        {"patch application", 1, "JRD00001.JRC.vsp-part"},
    };
    for (const Case& c : cases) {
        prepare(c.installed);
        // One connection: the folder's files are written one after the other, so that some come after the
        // swap.
        QFile service(game() + "/DefaultService.ini");
        ASSERT_TRUE(service.open(QIODevice::Append));
        service.write("DOWNLOADCONNECTIONS=1\r\n");
        service.close();
        WriteTree(outside.filePath("Jrc"), below(version(1), "Jrc"));
        const Tree before = ReadTree(outside.path());
        QProcessEnvironment env = environment();
        env.insert("LD_PRELOAD", QStringLiteral(VS_FS_FAULT_SHIM));
        env.insert("VS_SWAP_ON", c.swapOn);
        env.insert("VS_SWAP_FOLDER", game() + "/Jrc");
        env.insert("VS_SWAP_TARGET", outside.filePath("Jrc"));
        const UpdaterRun run = finish(startUpdater({"--dir", game(), "--yes"}, env));
        const std::string output = run.output.toStdString();
        ASSERT_TRUE(QFileInfo(game() + "/Jrc").isSymLink()) << c.name << ": the swap did not happen\n"
                                                            << output;
        EXPECT_EQ(ReadTree(outside.path()), before) << c.name << ": changed outside\n" << output;
        EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << output;
        const QString cause = causeLine(run.output);
        EXPECT_TRUE(cause.contains("Jrc/JRD") && cause.contains("\"Jrc\" is a symbolic link"))
            << c.name << "\n"
            << output;
    }
}

TEST(PublisherTool, SealingWithoutArchivesFailsAndNginxConfigCreatesItsFolders)
{
    QTemporaryDir dir;
    WriteBytes(dir.filePath("Jrc/readme.txt"), "no archives here");
    QProcess seal;
    EndWithTestProgram(seal);
    seal.start(QStringLiteral(VS_PUBLISH), {"seal-archives", "--dir", dir.filePath("Jrc")});
    ASSERT_TRUE(seal.waitForFinished(30000));
    EXPECT_NE(seal.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(seal.readAllStandardError()).contains("no archives")) << "a clear cause";
    EXPECT_FALSE(QFile::exists(dir.filePath("Jrc/jrd00000.meta")));

    const QString prefix = dir.filePath("not/yet/there");
    QProcess conf;
    EndWithTestProgram(conf);
    conf.start(QStringLiteral(VS_PUBLISH), {"nginx-conf", "--root", dir.path(), "--port",
                                            QString::number(FreeLoopbackPort()), "--prefix", prefix});
    ASSERT_TRUE(conf.waitForFinished(30000));
    ASSERT_EQ(conf.exitCode(), 0) << conf.readAllStandardError().toStdString();
    WriteBytes(dir.filePath("nginx.conf"), conf.readAllStandardOutput());
    QProcess check;
    EndWithTestProgram(check);
    check.start("nginx", {"-t", "-q", "-c", dir.filePath("nginx.conf")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

} // namespace
