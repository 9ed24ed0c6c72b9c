// The main window as a player sees it: downloading (sizes, speed, remaining time), held by the player,
// under a bandwidth cap, and ready to play.

#include "ScreenWriter.h"

#include "launcher/action/LauncherRun.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferGate.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>

void WriteMainWindowScreens(ScreenWriter& writer, int language)
{
    const QString tag = ScreenWriter::LanguageTag(language);
    // launcher.config names North America, the longest region name.
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("launcher.config")));
    if (config.open(QIODevice::WriteOnly))
        config.write("[LAUNCHER.CONFIG]\r\nRegion=North America\r\n");
    config.close();

    RunOptions options; // never started: no step of the engine runs
    options.installFolder = folder.path();
    options.language = language;

    CLauncherRun run(std::move(options));
    CQZGlobalLauncherDlg window(run);
    // 1.5 GiB of 4 GiB after 60 s.
    constexpr std::uint64_t kMiB = 1024 * 1024;
    JobEvent event;
    event.type = JOB_STARTED;
    event.kind = WORK_DOWNLOAD;
    event.total = 4096 * kMiB;
    CProgressMeter meter;
    meter.Start(0);
    window.ShowJobProgress(event, meter.Figures());
    window.SetDisplayMode(DISPLAY_DOWNLOAD);
    event.type = JOB_PROGRESS;
    event.done = event.networkBytes = 1536 * kMiB;
    window.ShowJobProgress(event, meter.Update(60000, event.done, event.total, event.networkBytes));
    writer.Save(window, QStringLiteral("main-downloading-%1").arg(tag));
    // Held by the player (RESUME), then going on under a bandwidth cap.
    run.Manager().SetState(ACT_DOWNLOAD);
    window.OnPauseClicked();
    writer.Save(window, QStringLiteral("main-paused-%1").arg(tag));
    window.OnPauseClicked();
    SetTransferRateLimit(32 * kMiB);
    window.ShowJobProgress(event, meter.Update(61000, event.done, event.total, event.networkBytes));
    writer.Save(window, QStringLiteral("main-downloading-capped-%1").arg(tag));
    SetTransferRateLimit(0);

    event.type = JOB_FINISHED;
    event.kind = WORK_PATCH;
    window.ShowJobProgress(event, meter.Finish(60000));
    window.SetDisplayMode(DISPLAY_READY);
    writer.Save(window, QStringLiteral("main-ready-%1").arg(tag));
    // Signed in, with the mouse over PLAY.
    window.SetLoginFlag(1);
    window.RefreshPlayButton();
    auto* play = window.findChild<CGameButton*>(QString::number(CQZGlobalLauncherDlg::IDC_PLAY));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(play, &enter);
    writer.Save(window, QStringLiteral("main-ready-hover-%1").arg(tag));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(play, &leave);
    // The keyboard on PLAY, then on the options icon.
    ScreenWriter::Focus(window, play);
    writer.Save(window, QStringLiteral("main-ready-focus-play-%1").arg(tag));
    ScreenWriter::Focus(window,
                        window.findChild<QWidget*>(QString::number(CQZGlobalLauncherDlg::IDC_OPTIONS)));
    writer.Save(window, QStringLiteral("main-ready-focus-options-%1").arg(tag));

    window.hide();
}
