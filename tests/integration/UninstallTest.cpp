/*
 * Runs the uninstall job end to end against a file list served by nginx, with the registry,
 * configuration, shared data, desktop and home locations redirected into temporary folders by
 * environment variables. Each test writes an install tree, publishes filecheck.dat, calls run()
 * and then checks the tree, the shortcuts, the registry keys, the error code the RecordingStream
 * recorded and lines in the suite's shared log. The log is opened once per suite, so tests that
 * count lines compare against a count taken before their own run.
 */
#include "launcher/work/Uninstall.h"
#include "LocalServers.h"
#include "RecordingStream.h"
#include "TestLog.h"
#include "TreeHelpers.h"
#include "launcher/base/LogFile.h"
#include "launcher/job/RequiredData.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::Registry;
using platform::RegistryRoot;

// Members are built in declaration order: served must exist before nginx, which serves its path.
// install is the folder the job empties; user and system hold the redirected per-user and
// machine-wide locations.
class UninstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenTestLog(); }
    // The variables are set before any test calls Registry or knownFolderPath, so the paths those
    // return fall inside user and system. rootUrl, subUrl and fileCheckList point the job at
    // Client/filecheck.dat under nginx's root, the file publishList writes.
    void SetUp() override
    {
        qputenv("VS_REGISTRY_MACHINE_ROOT", system.filePath("registry").toUtf8());
        qputenv("XDG_CONFIG_HOME", user.filePath("config").toUtf8());
        qputenv("VS_COMMON_DATA_DIR", system.filePath("share").toUtf8());
        qputenv("XDG_DESKTOP_DIR", user.filePath("Desktop").toUtf8());
        qputenv("HOME", user.path().toUtf8());
        config.rootUrl = nginx.hostSetting();
        config.subUrl = QStringLiteral("/Client");
        config.fileCheckList = QStringLiteral("filecheck.dat");
    }
    void publishList(const QByteArray& text) { WriteBytes(served.filePath("Client/filecheck.dat"), text); }
    // A new job is built on each call, but the same progress stream records every run until Clear.
    // Run returned 1 for a completed uninstall, even with error 703, and 0 when the list was
    // missing or named nothing.
    int run()
    {
        CUninstall job(&progress, config, install.path());
        return job.Run();
    }
    QTemporaryDir served;
    QTemporaryDir install;
    QTemporaryDir user;
    QTemporaryDir system;
    NginxServer nginx{served.path()};
    RequiredData config; // the server's Config.ini as the run read it
    RecordingStream progress;
};

TEST_F(UninstallTest, RemovesWhatTheListNamesAndNothingElse)
{
    // The list below names bin, Jrc and three of these files; saved-by-player.txt, launcher.config
    // and QZGlobalLauncher are not named.
    WriteTree(install.path(), {{"bin/Game", "g"},
                               {"Jrc/JRD00001.JRC", "a"},
                               {"Jrc/saved-by-player.txt", "mine"},
                               {"readme.txt", "r"},
                               {"launcher.config", "[LAUNCHER.CONFIG]\r\n"},
                               {"QZGlobalLauncher", "program"}});
    // Two folders and three files, so the job counts 5 items; paths use backslashes and lines end
    // in CRLF.
    publishList("dir bin\r\n"
                "dir Jrc\r\n"
                "file 2015/03/21 10:00:00 1 bin\\Game\r\n"
                "file 2015/03/21 10:00:00 1 Jrc\\JRD00001.JRC\r\n"
                "file 2015/03/21 10:00:00 1 readme.txt\r\n");
    // The launcher's own registry entries and menu entries.
    Registry::setValue(RegistryRoot::CurrentUser, "Software\\OrvaneGames EU\\VessariaOnline", "InstallPath",
                       "x");
    // The subkey keeps the launcher's user key from being deleted whole, while its InstallPath
    // value must still go.
    Registry::setValue(RegistryRoot::CurrentUser, "Software\\OrvaneGames EU\\VessariaOnline\\Sub", "v", "1");
    const QString uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vessaria Online";
    // Every value the job reports as its own is set, so the whole uninstall key can be checked as
    // gone.
    for (const QString& value : CUninstall::MachineRegistryValues())
        Registry::setValue(RegistryRoot::LocalMachine, uninstallKey, value, "x");
    const QString menu =
        platform::knownFolderPath(platform::KnownFolder::CommonPrograms) + "/Vessaria Online";
    // One shortcut in the common start menu, one on the desktop and two in the program menu
    // folder, whose removal is checked too.
    const QStringList shortcuts{
        platform::knownFolderPath(platform::KnownFolder::CommonStartMenu) + "/Vessaria Online.desktop",
        platform::knownFolderPath(platform::KnownFolder::Desktop) + "/Vessaria Online.desktop",
        menu + "/Vessaria Online.desktop", menu + "/Vessaria Online Launcher Uninstall.desktop"};
    for (const QString& s : shortcuts)
        WriteBytes(s, "[Desktop Entry]\n");

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(progress.ErrorCode(), 0);
    ASSERT_TRUE(progress.HasFinished(WORK_UNINSTALL));
    EXPECT_EQ(progress.Last(JOB_STARTED).total, 5u) << "three files and two folders";
    EXPECT_EQ(progress.Last(JOB_FINISHED).done, 5u);
    // The script outlives Run, so the test polls until its file disappears.
    EXPECT_TRUE(WaitUntilGone(install.filePath("uninstall.sh"))) << "the script removes itself at its end";
    // Jrc stays because it still holds an unlisted file; launcher.config is gone though the list
    // never named it.
    EXPECT_EQ(ReadTree(install.path()), (Tree{{"Jrc/", {}}, {"Jrc/saved-by-player.txt", "mine"}}))
        << "the folder with an unlisted file stays; the program and the script are gone";
    for (const QString& s : shortcuts)
        EXPECT_FALSE(QFile::exists(s)) << s.toStdString();
    EXPECT_FALSE(QFileInfo::exists(menu));
    // The value is removed, yet the key itself must remain because of its subkey.
    EXPECT_FALSE(Registry::value(RegistryRoot::CurrentUser, "Software\\OrvaneGames EU\\VessariaOnline",
                                 "InstallPath"));
    EXPECT_TRUE(Registry::keyExists(RegistryRoot::CurrentUser, "Software\\OrvaneGames EU\\VessariaOnline"))
        << "a key with a subkey stays";
    EXPECT_FALSE(Registry::keyExists(RegistryRoot::LocalMachine, uninstallKey));
    const QString log = TestLogText();
    // Each message is checked as a full log line, with the MSG tag and CRLF ending.
    for (const char* line : {"uninstall action is start.", "uninstall registry.", "uninstall ShortCut.",
                             "uninstall action is end."})
        EXPECT_TRUE(log.contains(QStringLiteral("[MSG] %1\r\n").arg(line))) << line;
}

TEST_F(UninstallTest, PathsOutsideTheInstallFolderAreNeverRemoved)
{
    QTemporaryDir outside;
    WriteBytes(outside.filePath("keep.txt"), "k");
    // This file lands in install's parent folder, which no temporary folder owns, so the test
    // removes it itself after checking.
    WriteBytes(install.filePath("../outside.txt"), "o");
    // linked points at outside, so linked\keep.txt in the list would reach keep.txt through the
    // link.
    ASSERT_TRUE(QFile::link(outside.path(), install.filePath("linked")));
    WriteBytes(install.filePath("inside.txt"), "i");
    // An absolute path stands in for "/etc/passwd": the same rule, without risking the machine's file.
    publishList("file 2015/03/21 10:00:00 1 ..\\outside.txt\r\n"
                "file 2015/03/21 10:00:00 1 '" +
                outside.filePath("keep.txt").toUtf8() +
                "'\r\n"
                "file 2015/03/21 10:00:00 1 linked\\keep.txt\r\n"
                "dir ..\r\n"
                "file 2015/03/21 10:00:00 1 inside.txt\r\n");
    // Of the five list lines only inside.txt is within the folder; the parent path, the absolute
    // path and the dir line for the parent are the three skips counted below.
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
    EXPECT_TRUE(QFile::exists(install.filePath("../outside.txt")));
    EXPECT_FALSE(QFile::exists(install.filePath("inside.txt")));
    QFile::remove(install.filePath("../outside.txt"));
    EXPECT_GE(TestLogText().count("uninstall skips a path outside the install folder"), 3);
    // The link is not followed, and the log says which element stopped the removal.
    EXPECT_TRUE(TestLogText().contains("uninstall skips linked/keep.txt: \"linked\" is a symbolic link"))
        << TestLogText().toStdString();
}

TEST_F(UninstallTest, ListErrorsAndScriptFailure)
{
    // No filecheck.dat exists yet, so the download of the list fails with 700.
    EXPECT_EQ(run(), 0) << "no list on the server";
    EXPECT_EQ(progress.ErrorCode(), 700);

    // An empty list, and one holding only blank lines, a rem line and a line too short to parse,
    // both name nothing and give 701.
    for (const QByteArray& list :
         {QByteArray(), QByteArray("\r\n\r\nrem nothing\r\nfile 2015/03/21 x\r\n")}) {
        // Clear drops the previous run's records so ErrorCode reflects this run alone.
        progress.Clear();
        WriteBytes(install.filePath("kept.txt"), "k");
        publishList(list);
        EXPECT_EQ(run(), 0) << "a list that names nothing: " << list.toStdString();
        EXPECT_EQ(progress.ErrorCode(), 701);
        EXPECT_TRUE(QFile::exists(install.filePath("kept.txt")));
        // The downloaded list must not be left in the install folder even when the job stops
        // early.
        EXPECT_FALSE(QFile::exists(install.filePath("filecheck.dat")));
    }
    EXPECT_TRUE(TestLogText().contains("[MSG] uninstall list names no file or folder.\r\n"));

    progress.Clear();
    WriteTree(install.path(),
              {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"QZGlobalLauncher", "program"}});
    // The third line has no size field, so it is skipped as malformed and c stays; these lines end
    // in LF only.
    publishList("file 2015/03/21 10:00:00 1 a\nfile 2015/03/21 10:00:00 1 b\nfile 2015/03/21 10:00:00 c\n"
                "file 2015/03/21 10:00:00 1 d\n");
    // A folder with a child at the script's path makes writing uninstall.sh fail; the run still
    // completes with 1 and error 0, and QZGlobalLauncher stays.
    QDir().mkpath(install.filePath("uninstall.sh/blocked")); // the script cannot be written
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(progress.ErrorCode(), 0);
    EXPECT_FALSE(QFile::exists(install.filePath("a")));
    EXPECT_FALSE(QFile::exists(install.filePath("b")));
    EXPECT_TRUE(QFile::exists(install.filePath("c"))) << "the line without a size names no file";
    EXPECT_FALSE(QFile::exists(install.filePath("d"))) << "and the list goes on after it";
    EXPECT_TRUE(QFile::exists(install.filePath("QZGlobalLauncher")));
    EXPECT_TRUE(TestLogText().contains("[MSG] uninstall list line 3 is malformed and skipped.\r\n"));
    EXPECT_TRUE(TestLogText().contains("[MSG] self uninstall file create error.\r\n"));
}

TEST_F(UninstallTest, LauncherOwnFilesGoTooButNothingElse)
{
    QTemporaryDir outside;
    // A name shaped like a launcher log, used after the Log folder becomes a link.
    WriteBytes(outside.filePath("launcher_20260101_000000_1.log"), "outside");
    WriteTree(install.path(), {{"bin/Game", "g"},
                               {"version.dat", "3\n"},
                               {"FontLicense.txt", "licence"},
                               {"config.filecheck", {}},
                               {"patch.dat", "x"},
                               {"7.JRP", "patch"},
                               {"8.JRP", "part of a patch"},
                               {"8.JRP.resume", "\"5f3a-1c00\"\n"},
                               {"service.ini", "[s]\r\n"},
                               {"Resource.ini", "[SERVICE]\r\n"},
                               {"launcher.config", "[LAUNCHER.CONFIG]\r\n"},
                               {"1234567", "fetched"},
                               {"temporary.lst", "1234567\n"},
                               {"7654321", "the player's"},
                               {"QZGlobalLauncher.ex_", "update"},
                               {"QZGlobalLauncher.e__", "previous"},
                               {"QZCefBrowser", "helper"},
                               {"launcher-1.0.0.7/QZGlobalLauncher", "bundled program"},
                               {"launcher-1.0.0.7/bundle.ini", "[BUNDLE]\nVERSION=1.0.0.7\n"},
                               {"launcher-1.0.0.7/lib/libQt6Core.so.6", "library"},
                               {"launcher-1.0.0.12.part/lib/libQt6Core.so.6", "half unpacked"},
                               {"launcher.refused", "[REFUSED]\n1.0.0.13=it ended\n"},
                               {"launcher.trial.taken", "[TRIAL]\n"},
                               {"launcher-update.tar.zst", "archive"},
                               {"launcher-update.tar.zst.sig", "signature"},
                               {"launcher-notes/mine.txt", "the player's"},
                               {"Log/launcher_20261215_201500_42.log", "log"},
                               {"DefaultService.ini", "[SERVICE]\r\n"},
                               {"notes.txt", "the player's"},
                               {"7.JRP.txt", "the player's"},
                               {"saves/launcher_1.log", "the player's"}});
    // The link players start of a bundled launcher, in the place of the program.
    QFile::remove(install.filePath("QZGlobalLauncher"));
    // The link target is relative, so it resolves inside the install folder to the bundled
    // program.
    ASSERT_TRUE(QFile::link("launcher-1.0.0.7/QZGlobalLauncher", install.filePath("QZGlobalLauncher")));
    publishList("dir bin\r\nfile 2015/03/21 10:00:00 1 bin\\Game\r\n");
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(WaitUntilGone(install.filePath("uninstall.sh")));
    // The link itself must be removed, not only the program it points to.
    EXPECT_FALSE(QFileInfo(install.filePath("QZGlobalLauncher")).isSymLink());
    // 1234567 is named in temporary.lst and goes, while 7654321 is not and stays; launcher-notes,
    // 7.JRP.txt and saves/launcher_1.log only resemble the launcher's own names and stay too.
    EXPECT_EQ(ReadTree(install.path()), (Tree{{"DefaultService.ini", "[SERVICE]\r\n"},
                                              {"launcher-notes/", {}},
                                              {"launcher-notes/mine.txt", "the player's"},
                                              {"notes.txt", "the player's"},
                                              {"7.JRP.txt", "the player's"},
                                              {"7654321", "the player's"},
                                              {"saves/", {}},
                                              {"saves/launcher_1.log", "the player's"}}))
        << "the settings file that came with the launcher stays for a reinstall";

    // A log folder that is a link leads nowhere outside.
    ASSERT_TRUE(QFile::link(outside.path(), install.filePath("Log")));
    // A second run over the now almost empty folder must not reach through Log into outside.
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(QFile::exists(outside.filePath("launcher_20260101_000000_1.log")));
}

TEST_F(UninstallTest, UnexpectedErrorIs703AndStillEnds)
{
    publishList("file 2015/03/21 10:00:00 1 a\n");
    // A folder with a child at filecheck.dat blocks writing the downloaded list.
    QDir().mkpath(install.filePath("filecheck.dat/blocked")); // the list cannot be downloaded to its place
    // The log is shared with earlier tests in the suite, so only the lines added by this run are
    // counted.
    const qsizetype endsBefore = TestLogText().count("uninstall action is end.");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(progress.ErrorCode(), 703);
    // This single run logs the end line exactly twice.
    EXPECT_EQ(TestLogText().count("uninstall action is end.") - endsBefore, 2);
}

} // namespace
