// The options icon of the real main window with the real options dialog behind it: SAVE changes the
// launcher's settings and the window's texts at once.

#include "TreeHelpers.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/ui/GameOptionDlg.h"
#include "launcher/ui/GamePlay.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"
#include "launcher/ui/SkinLabel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PlayMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        processValues().installFolder = install.path();
        processValues().languageIndex = LANG_ENGLISH;
    }
    void TearDown() override
    {
        qputenv("HOME", previousHome);
        processValues().languageIndex = LANG_ENGLISH;
    }

    QTemporaryDir install;
    QTemporaryDir home;
    QByteArray previousHome;
};

TEST_F(PlayMainWindowTest, OptionsSavedInTheDialogChangeTheSettingsAndTheWindowsTexts)
{
    CLauncherRun run(RunOptions{}); // never started: no step of the update engine runs here
    LauncherWindowSetup setup;
    setup.startAddress = QStringLiteral("http://launcher.test/launcher/");
    setup.optionsDialog = RunGameOptionsDialog;
    CQZGlobalLauncherDlg window(run, std::move(setup));

    bool dialogSeen = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = dynamic_cast<CGameOptionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        dialog->Combo(OPTION_LANGUAGE)->setCurrentIndex(2);
        dialog->Combo(OPTION_REGION)->setCurrentIndex(1);
        QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("1038")), Qt::LeftButton);
    ASSERT_TRUE(dialogSeen);

    const CINIConfig config(install.filePath("launcher.config"));
    EXPECT_EQ(config.GetString("LAUNCHER.CONFIG", "Language"), QStringLiteral("Deutsch"));
    EXPECT_EQ(config.GetString("LAUNCHER.CONFIG", "Region"), QStringLiteral("Europe"));
    EXPECT_EQ(CINIConfig(install.filePath("Resource.ini")).GetString("SERVICE", "RES"),
              QStringLiteral("_DE_"));
    const auto label = [&](int id) {
        return dynamic_cast<CSkinLabel*>(window.findChild<QWidget*>(QString::number(id)))->Text();
    };
    EXPECT_EQ(label(CQZGlobalLauncherDlg::IDC_CAPTION), QStringLiteral("Verbleibende Zeit : "));
    EXPECT_EQ(label(CQZGlobalLauncherDlg::IDC_REGION), QStringLiteral("EUROPA"));
}

} // namespace
