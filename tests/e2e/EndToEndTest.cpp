// The console updater against the demo publisher's site on a real nginx: the whole engine, as a player's
// machine would run it.

#include "DemoSiteFixture.h"
#include "launcher/work/BlockDownloader.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

using RunResult = UpdaterRun;

// Adds nothing to DemoSiteTest; update, installVersion, gameFiles, containerRequests and nginx
// below all come from it.
class EndToEndTest : public DemoSiteTest {};

TEST_F(EndToEndTest, EmptyFolderBecomesVersion3AndASecondRunFetchesNothing)
{
    const RunResult first = update();
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains("ready 3")) << first.output.toStdString();
    EXPECT_EQ(gameFiles(), version(3));
    // Only the part of the access log written after this point is looked at, so the first run's
    // requests cannot satisfy the checks on the second run.
    const QString before = nginx->accessLog();
    const RunResult second = update();
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    const QString during = nginx->accessLog().mid(before.size());
    EXPECT_FALSE(during.contains("client.vsoc")) << during.toStdString();
    EXPECT_FALSE(during.contains(".JRP")) << during.toStdString();
}

TEST_F(EndToEndTest, Version1IsPatchedTo3)
{
    installVersion(1);
    const RunResult run = update();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(gameFiles(), version(3));
    EXPECT_EQ(ReadBytes(game() + "/version.dat"), QByteArray("3\n"));
    // Patching from version 1 must never fetch the full client container.
    EXPECT_EQ(containerRequests(), 0);
}

TEST_F(EndToEndTest, DamagedArchiveIsDeletedAndRepairedOnTheNextRun)
{
    installVersion(3);
    QByteArray archive = ReadBytes(game() + "/Jrc/JRD00002.JRC");
    // Flipping one bit of byte 5000 keeps the file's size but changes its content, so only a check
    // of the bytes can notice it.
    archive[5000] = static_cast<char>(archive[5000] ^ 0x01);
    WriteBytes(game() + "/Jrc/JRD00002.JRC", archive);
    const RunResult run = update();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("error 611: Game cannot be launched due to file damage."))
        << run.output.toStdString();
    // The failed run must delete the damaged archive so that the next run fetches it again.
    EXPECT_FALSE(QFile::exists(game() + "/Jrc/JRD00002.JRC"));

    const RunResult repaired = update();
    ASSERT_EQ(repaired.exitCode, 0) << repaired.output.toStdString();
    EXPECT_TRUE(repaired.output.contains("Repairing the game client")) << repaired.output.toStdString();
    EXPECT_EQ(gameFiles(), version(3));
    EXPECT_EQ(update().exitCode, 0) << "and the start after it is a plain one";
}

TEST_F(EndToEndTest, FailedPatchLeadsToARepairThatEndsReady)
{
    installVersion(1);
    // Overwriting a version 1 file with other content makes applying the patch fail.
    WriteBytes(game() + "/Jrc/JRD00001.JRC", "changed by something else");
    const RunResult failed = update();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.output.contains("error 615:")) << failed.output.toStdString();
    // The failed patch leaves config.filecheck behind and removes version.dat; the next run then
    // repairs and removes the marker.
    EXPECT_TRUE(QFile::exists(game() + "/config.filecheck"));
    EXPECT_FALSE(QFile::exists(game() + "/version.dat"));

    const RunResult repaired = update();
    ASSERT_EQ(repaired.exitCode, 0) << repaired.output.toStdString();
    EXPECT_TRUE(repaired.output.contains("Repairing the game client"));
    EXPECT_FALSE(QFile::exists(game() + "/config.filecheck"));
    // The repair rewrites every file of the newest client; files only older versions had may stay.
    const Tree files = gameFiles();
    for (const auto& [path, bytes] : version(3)) {
        ASSERT_TRUE(files.count(path)) << path.toStdString();
        EXPECT_EQ(files.at(path), bytes) << path.toStdString();
    }
    EXPECT_EQ(ReadBytes(game() + "/version.dat").trimmed(), QByteArray("3"));
}

TEST_F(EndToEndTest, UnexpectedPatchErrorEndsTheRun)
{
    installVersion(1);
    // A non-empty folder named 2.JRP sits where the patch file would be written, so the file
    // cannot take its place.
    QDir().mkpath(game() + "/2.JRP/blocked"); // the patch file cannot be written to its place
    const RunResult run = update();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("error 610: An error occurred while patching."))
        << run.output.toStdString();
}

TEST_F(EndToEndTest, ServerLostDuringTheDownloadAndTheNextRunResumes)
{
    nginx.reset();
    // The server comes back with the same "1m" argument the window tests use, so that the loop
    // below can catch the download midway.
    startServer(QStringLiteral("1m"));
    std::unique_ptr<QProcess> process(startUpdate());
    // Stop the server once the first archive is complete and the second is partly written.
    const QString second = game() + "/Jrc/JRD00002.JRC";
    QDeadlineTimer deadline(60000);
    // Waits until the second archive holds at least 256 KiB, or 60 s at most; the assertion on
    // keptBytes below tells which of the two happened.
    while (QFileInfo(second).size() < 256 * 1024 && !deadline.hasExpired())
        QThread::msleep(20);
    // Taken while the first server still runs; by then at least three requests are expected.
    const int firstRequests = containerRequests();
    nginx.reset();
    process->waitForFinished(60000);
    const QString output = QString::fromUtf8(process->readAll());
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(output.contains("error 405:")) << output.toStdString();
    EXPECT_FALSE(QFile::exists(game() + "/version.dat"));

    // Files complete before the cut are recognised and not fetched again; a file long enough to keep its
    // part goes on at its next byte. The container holds the newest version.
    const Tree client = version(3);
    int complete = 0;
    uint64_t missingBytes = 0;
    uint64_t keptBytes = 0;
    for (const auto& [path, bytes] : client) {
        // Folders (paths ending in '/') and empty files have no bytes to fetch, so they count
        // neither way.
        if (path.endsWith('/') || bytes.isEmpty())
            continue;
        const QByteArray held = ReadBytes(game() + '/' + path);
        if (held == bytes) {
            ++complete;
            continue;
        }
        // Every incomplete file counts in full as missing; the part still on disk is subtracted as
        // kept further down.
        missingBytes += static_cast<uint64_t>(bytes.size());
        if (!QFile::exists(game() + '/' + path))
            continue;
        // What a cut left is the beginning of the server's file, nothing else.
        EXPECT_TRUE(bytes.startsWith(held)) << path.toStdString() << ": " << held.size() << " bytes";
        // Only files at least kKeptPartMinimum long keep their part; a shorter one is fetched
        // again from its first byte. For a file above the minimum, 1 MiB long and cut at 300 KiB,
        // 1 MiB counts as missing and 300 KiB as kept, so 724 KiB are asked for.
        if (static_cast<uint64_t>(bytes.size()) >= BlockDownloader::kKeptPartMinimum)
            keptBytes += static_cast<uint64_t>(held.size());
    }
    ASSERT_GE(complete, 1);
    ASSERT_GE(firstRequests, 3);
    ASSERT_GE(keptBytes, 256u * 1024) << "the cut came inside the second archive";
    startServer();
    const RunResult resumed = update();
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output.toStdString();
    EXPECT_EQ(fileBytesAsked(), missingBytes - keptBytes)
        << "exactly what was not on disk: no byte of a complete file nor of a kept part again";
    EXPECT_EQ(gameFiles(), version(3));
}

TEST_F(EndToEndTest, UninstallLeavesOnlyThePlayersFilesAndAReinstallWorks)
{
    ASSERT_EQ(update().exitCode, 0);
    WriteBytes(game() + "/data/screenshots/mine.png", "kept");
    const QByteArray settings = ReadBytes(game() + "/DefaultService.ini");
    const RunResult run = update({"--uninstall"});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("Uninstall is Complete.")) << run.output.toStdString();
    // The uninstall script removes itself after the run, so the wait lets it go before the folder
    // is compared.
    EXPECT_TRUE(WaitUntilGone(game() + "/uninstall.sh"));
    // Everything is gone except DefaultService.ini and the player's own screenshot with its
    // folders.
    EXPECT_EQ(WithoutRunningLog(ReadTree(game())), (Tree{{"DefaultService.ini", settings},
                                                         {"data/", {}},
                                                         {"data/screenshots/", {}},
                                                         {"data/screenshots/mine.png", "kept"}}));

    const RunResult reinstall = update();
    ASSERT_EQ(reinstall.exitCode, 0) << reinstall.output.toStdString();
    EXPECT_TRUE(reinstall.output.contains("ready 3")) << reinstall.output.toStdString();
    Tree files = gameFiles();
    // The player's screenshot survives the reinstall, so it is taken out before the comparison
    // with version 3.
    files.erase("data/screenshots/mine.png");
    files.erase("data/screenshots/");
    EXPECT_EQ(files, version(3));
}

} // namespace
