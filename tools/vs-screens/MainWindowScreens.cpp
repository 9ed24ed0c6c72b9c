// The main window as a player sees it: downloading (sizes, speed, remaining time) and ready to play.

#include "ScreenWriter.h"

#include "launcher/base/ProcessValues.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferCounters.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>

void WriteMainWindowScreens(ScreenWriter& writer)
{
    const QString tag = ScreenWriter::LanguageTag(processValues().languageIndex);
    // launcher.config names North America, the longest region name.
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("launcher.config")));
    if (config.open(QIODevice::WriteOnly))
        config.write("[LAUNCHER.CONFIG]\r\nRegion=North America\r\n");
    config.close();
    const QString installFolder = processValues().installFolder;
    processValues().installFolder = folder.path();

    // A clock the pictures move: 1.5 GiB of 4 GiB after 60 s.
    std::uint64_t tick = 100000;
    LauncherWindowEngine engine;
    engine.clock.tickMs = [&tick] { return tick; };
    engine.clock.wallSeconds = [] { return std::int64_t{1700000000}; };
    engine.stepIntervalMs = 24 * 3600 * 1000; // no step of the engine runs
    CQZGlobalLauncherDlg window(LauncherWindowSetup{}, std::move(engine));
    CWorkProgress progress;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    progress.SetKind(WORK_DOWNLOAD);
    progress.SetJobTotal(4096 * kMiB);
    progress.SetItemTotal(4096 * kMiB);
    progress.SetPhase(PHASE_READY);
    window.HandleWorkMessage(WM_WORK_DOWNLOAD, &progress);
    window.SetDisplayMode(DISPLAY_DOWNLOAD);
    tick += 60000;
    transferCounters().download1 = 1536 * kMiB;
    transferCounters().download2 = 1536 * kMiB;
    progress.SetPhase(PHASE_RUNNING);
    window.HandleWorkMessage(WM_WORK_DOWNLOAD, &progress);
    writer.Save(window, QStringLiteral("main-downloading-%1").arg(tag));

    progress.SetKind(WORK_PATCH);
    progress.SetPhase(PHASE_DONE);
    window.HandleWorkMessage(WM_WORK_PATCH, &progress);
    window.SetDisplayMode(DISPLAY_READY);
    writer.Save(window, QStringLiteral("main-ready-%1").arg(tag));
    // Signed in, with the mouse over PLAY.
    window.SetLoginFlag(1);
    window.RefreshPlayButton();
    auto* play = window.findChild<CGameButton*>(QString::number(CQZGlobalLauncherDlg::IDC_PLAY));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(play, &enter);
    writer.Save(window, QStringLiteral("main-ready-hover-%1").arg(tag));

    window.hide();
    transferCounters().download1 = 0;
    transferCounters().download2 = 0;
    processValues().installFolder = installFolder;
}
