// The options icon of the real main window with the real options dialog behind it: SAVE changes the
// launcher's settings and the window's texts at once.

#include "TreeHelpers.h"
#include "launcher/action/LauncherRun.h"
#include "launcher/app/StartupSettings.h"
#include "launcher/base/INIConfig.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferGate.h"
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

// A fixture points HOME at an empty temporary folder for each test and restores it afterwards,
// while the install folder is a second temporary folder. Each test clicks the window's options
// icon (object name "1038"); the window calls setup.optionsDialog, which runs the options dialog
// modally, so the click returns only once the dialog has closed. A zero-delay timer set before the
// click therefore fires inside the dialog's loop, finds it through
// QApplication::activeModalWidget(), edits it and clicks SAVE. The checks then read
// launcher.config and Resource.ini and the texts of the window's labels.
class PlayMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous value is kept so TearDown can put it back; anything the launcher reads or
        // writes under HOME lands in the temporary folder.
        previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
    }
    void TearDown() override { qputenv("HOME", previousHome); }

    QTemporaryDir install;
    QTemporaryDir home;
    QByteArray previousHome;
};

TEST_F(PlayMainWindowTest, OptionsSavedInTheDialogChangeTheSettingsAndTheWindowsTexts)
{
    RunOptions options; // never started: no step of the update engine runs here
    options.installFolder = install.path();
    CLauncherRun run(std::move(options));
    LauncherWindowSetup setup;
    setup.startAddress = QStringLiteral("http://launcher.test/launcher/");
    // The run's language is handed to the dialog, so a SAVE changes the language the window's
    // texts come from.
    setup.optionsDialog = [this, &run](QWidget* parent) {
        return RunGameOptionsDialog(parent, install.path(), run.Language());
    };
    CQZGlobalLauncherDlg window(run, std::move(setup));

    bool dialogSeen = false;
    // Queued before the click below, this runs only once the dialog's modal loop processes events.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = dynamic_cast<CGameOptionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        // Language index 2 is saved as "Deutsch" and region index 1 as "Europe", as the checks
        // below read them.
        dialog->Combo(OPTION_LANGUAGE)->setCurrentIndex(2);
        dialog->Combo(OPTION_REGION)->setCurrentIndex(1);
        QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("1038")), Qt::LeftButton);
    // dialogSeen is false if no dialog opened, since the timer would then never have run inside a
    // modal loop.
    ASSERT_TRUE(dialogSeen);

    const CINIConfig config(install.filePath("launcher.config"));
    EXPECT_EQ(config.GetString("LAUNCHER.CONFIG", "Language"), QStringLiteral("Deutsch"));
    EXPECT_EQ(config.GetString("LAUNCHER.CONFIG", "Region"), QStringLiteral("Europe"));
    // The resource tag follows the chosen language: Deutsch gives "_DE_".
    EXPECT_EQ(CINIConfig(install.filePath("Resource.ini")).GetString("SERVICE", "RES"),
              QStringLiteral("_DE_"));
    const auto label = [&](int id) {
        // Labels are found by their numeric control id used as object name.
        return dynamic_cast<CSkinLabel*>(window.findChild<QWidget*>(QString::number(id)))->Text();
    };
    EXPECT_EQ(run.Language().Index(), LANG_GERMAN);
    // The window's texts change in the same click that saved, without reopening the window.
    EXPECT_EQ(label(CQZGlobalLauncherDlg::IDC_CAPTION), QStringLiteral("Verbleibende Zeit : "));
    EXPECT_EQ(label(CQZGlobalLauncherDlg::IDC_REGION), QStringLiteral("EUROPA"));
}

// The launcher applies what the dialog saved (ApplyTransferSettings, as the program does after SAVE): the
// cap holds for every transfer at once and the status line of the running download shows it.
TEST_F(PlayMainWindowTest, ACapSavedInTheDialogHoldsAtOnceAndTheDownloadShowsIt)
{
    RunOptions options;
    options.installFolder = install.path();
    CLauncherRun run(std::move(options));
    LauncherWindowSetup setup;
    setup.startAddress = QStringLiteral("http://launcher.test/launcher/");
    setup.optionsDialog = [this, &run](QWidget* parent) {
        const bool saved = RunGameOptionsDialog(parent, install.path(), run.Language());
        if (saved)
            ApplyTransferSettings(install.path());
        return saved;
    };
    CQZGlobalLauncherDlg window(run, std::move(setup));
    // The state, display mode and two job events put a download on the status line: total 100 <<
    // 20 and done 10 << 20 bytes show as "10.00MB / 100.00MB".
    run.Manager().SetState(ACT_DOWNLOAD);
    window.SetDisplayMode(DISPLAY_DOWNLOAD);
    JobEvent event;
    event.type = JOB_STARTED;
    event.kind = WORK_DOWNLOAD;
    event.total = 100 << 20;
    run.HandleJobEvent(event);
    event.type = JOB_PROGRESS;
    event.done = 10 << 20;
    run.HandleJobEvent(event);
    const auto status = [&] {
        return dynamic_cast<CSkinLabel*>(window.findChild<QWidget*>(QStringLiteral("1012")))->Text();
    };
    EXPECT_EQ(status(), QStringLiteral("10.00MB / 100.00MB"));

    struct Case {
        const char* rate;
        uint64_t cap;
        const char* status;
    };
    // "500K" is 500 * 1024 = 512000 bytes per second and "1.5M" is 1536 * 1024 = 1572864; "0"
    // removes the cap and the " · max" suffix with it, which also leaves the global cap at 0 for
    // later tests.
    const Case cases[] = {
        {"500K", 500 * 1024, "10.00MB / 100.00MB \u00b7 max 500 KiB/s"},
        {"1.5M", 1536 * 1024, "10.00MB / 100.00MB \u00b7 max 1.5 MiB/s"},
        {"0", 0, "10.00MB / 100.00MB"},
    };
    for (const Case& c : cases) {
        // c is captured by reference safely, because the timer fires during the click of the same
        // loop pass.
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = dynamic_cast<CGameOptionDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->LimitRateField()->setText(QString::fromLatin1(c.rate));
            QTest::mouseClick(dialog->SaveButton(), Qt::LeftButton);
        });
        // The options icon stays open during a download: the cap is for this download above all.
        QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("1038")), Qt::LeftButton);
        // The field's text is stored as typed, not as the number it stands for.
        EXPECT_EQ(CINIConfig(install.filePath("launcher.config")).GetString("LAUNCHER.CONFIG", "LimitRate"),
                  QString::fromLatin1(c.rate));
        EXPECT_EQ(TransferRateLimit(), c.cap) << c.rate;
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
    }
}

} // namespace
