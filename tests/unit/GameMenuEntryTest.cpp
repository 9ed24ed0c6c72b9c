// The game's desktop menu entry in a data home of the test's own: written once, valid for the desktop's
// own checker, kept pointing at a moved game folder, and removed with exactly what was written.
#include "launcher/work/GameMenuEntry.h"
#include "TreeHelpers.h"
#include "launcher/base/INIConfig.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GameMenuEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        // A theme folder the desktop had already, and another program's entry.
        QDir().mkpath(home.filePath("data/icons/hicolor/48x48/apps"));
        WriteBytes(home.filePath("data/applications/other.desktop"), "[Desktop Entry]\n");
        before = ReadTree(home.filePath("data"));
        // A folder name that needs every kind of quoting in Exec.
        game = folders.filePath("Vessaria Online 100% \"$HOME\"");
        QDir().mkpath(game);
        for (const int size : CGameMenuEntry::IconSizes())
            icons.insert(size, "png of " + QByteArray::number(size));
    }
    QString entryPath() const { return platform::DesktopEntry::EntryPath(CGameMenuEntry::kId); }
    QByteArray entry() const { return ReadBytes(entryPath()); }
    void settle(const QString& folder)
    {
        CGameMenuEntry::Settle(folder, folder + "/QZGlobalLauncher", icons);
    }
    void placeLauncher(const QString& folder) { WriteBytes(folder + "/QZGlobalLauncher", "program"); }

    QTemporaryDir home;
    QTemporaryDir folders;
    QString game;
    QMap<int, QByteArray> icons;
    Tree before;
};

TEST_F(GameMenuEntryTest, FirstStartWritesAValidEntryAndTheUninstallRemovesExactlyThat)
{
    placeLauncher(game);
    settle(game);
    ASSERT_TRUE(QFile::exists(entryPath()));
    EXPECT_TRUE(entry().contains(
        "Exec=\"" + game.toUtf8().replace("%", "%%").replace("\"", "\\\\\"").replace("$", "\\\\$") +
        "/QZGlobalLauncher\"\n"))
        << entry().toStdString();
    EXPECT_TRUE(entry().contains("Icon=vessaria-online\n"));
    for (const int size : CGameMenuEntry::IconSizes())
        EXPECT_EQ(ReadBytes(home.filePath(
                      QStringLiteral("data/icons/hicolor/%1x%1/apps/vessaria-online.png").arg(size))),
                  icons[size])
            << size;
    QProcess validate;
    validate.start("desktop-file-validate", {entryPath()});
    ASSERT_TRUE(validate.waitForFinished(10000))
        << "desktop-file-validate (package desktop-file-utils) is needed";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    EXPECT_EQ(QString::fromUtf8(validate.readAll()), QString());

    CGameMenuEntry::Remove(game);
    EXPECT_EQ(ReadTree(home.filePath("data")), before) << "what was there before stays, all else is gone";
}

TEST_F(GameMenuEntryTest, EntryFollowsAMovedFolderButNotAnotherInstall)
{
    placeLauncher(game);
    settle(game);
    // The folder moved: the next start from there points the entry at it.
    const QString moved = folders.filePath("moved");
    ASSERT_TRUE(QDir().rename(game, moved));
    settle(moved);
    EXPECT_TRUE(entry().contains("Path=" + moved.toUtf8() + "\n")) << entry().toStdString();
    EXPECT_EQ(platform::DesktopEntry::InstallFolderOf(CGameMenuEntry::kId), moved);

    // A second install elsewhere leaves the entry of one that still exists to it, and its uninstall
    // removes nothing of it.
    const QString second = folders.filePath("second");
    placeLauncher(second);
    CINIConfig(second + "/launcher.config").WriteString("DESKTOP", "Entry", entryPath());
    settle(second);
    CGameMenuEntry::Remove(second);
    EXPECT_EQ(platform::DesktopEntry::InstallFolderOf(CGameMenuEntry::kId), moved);
    EXPECT_TRUE(QFile::exists(home.filePath("data/icons/hicolor/256x256/apps/vessaria-online.png")));
}

TEST_F(GameMenuEntryTest, EntryThePlayerRemovedIsNotWrittenAgain)
{
    placeLauncher(game);
    settle(game);
    ASSERT_TRUE(QFile::remove(entryPath()));
    settle(game);
    EXPECT_FALSE(QFile::exists(entryPath()));
    // Its icons still go with the uninstall.
    CGameMenuEntry::Remove(game);
    EXPECT_EQ(ReadTree(home.filePath("data")), before);
}

} // namespace
