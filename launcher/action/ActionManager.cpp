/*
 * Drives the run as a state machine stepped by the host's timer. Each OnStep runs the current
 * state's step, which either sets the next state and arms the timer, or starts a job on the worker
 * thread. JobEnded moves the state on once a job of a given kind ends. StepWait starts the worker,
 * creates the progress record and loads the required data that StartJob passes to every job.
 * Failures go through ErrorStop, which builds a failure report, shows the error box and closes the
 * launcher.
 */
#include "launcher/action/ActionManager.h"

#include "launcher/action/FailureReport.h"
#include "launcher/action/RequiredDataFetch.h"
#include "launcher/base/LogFile.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/ServiceSettings.h"
#include "launcher/net/FetchTally.h"

#include <QFile>

CActionManager::CActionManager(IActionHost& host, WorkItemFactory factory)
    : m_host(host), m_factory(std::move(factory))
{
    // The worker's close requests go to the host's CloseLauncher, which may be called from any
    // thread.
    m_worker.SetCloseFunction([this] { CloseLauncher(); });
}

CActionManager::~CActionManager()
{
    // The worker (declared last) ends before the progress record is released.
    m_worker.KillThread();
}

void CActionManager::ArmTimer()
{
    m_host.ArmStepTimer();
}

void CActionManager::CloseLauncher()
{
    m_host.CloseLauncher();
}

void CActionManager::ErrorStop(int code, bool applicationWindow)
{
    // A failure before any job ran is reported as a job's is: what the start fetched, and how long it took.
    const FailureReportSender sender(
        m_host.Service().failureReportUrl,
        DescribeFailure(m_host.InstallFolder(), code, m_host.Fetched().Bytes(), m_host.SecondsSinceStart()));
    ShowErrorBox(m_host.View(), Message::Error(code), applicationWindow, m_host.SessionId(),
                 m_host.Language().Index());
    CloseLauncher();
}

void CActionManager::JobEnded(int kind)
{
    switch (kind) {
    // Removing config.filecheck makes a later StepDownload show the plain download display instead
    // of the repair display.
    case WORK_DOWNLOAD:
        SetState(ACT_PATCH);
        ArmTimer();
        QFile::remove(InstallFile(QStringLiteral("config.filecheck")));
        break;
    case WORK_PATCH:
        SetState(ACT_READY);
        ArmTimer();
        break;
    case WORK_UNINSTALL:
        m_host.View().ShowMessageBox(MSGBOX_INFO, Message::Word(TEXT_UNINSTALL_COMPLETE), false);
        CloseLauncher();
        break;
    // Job kinds other than download, patch and uninstall leave the state unchanged.
    default:
        break;
    }
}

void CActionManager::Play(const QString& token)
{
    // The token is taken only in ACT_READY; m_playFlow may also be unset, and then nothing
    // happens.
    if (m_state != ACT_READY) {
        LogWrite(QStringLiteral("The page's play token is ignored: the game is not ready to play (state %1)")
                     .arg(m_state));
        return;
    }
    if (m_playFlow)
        m_playFlow(token);
}

void CActionManager::OnStep()
{
    // An exception from a step is logged with its text cut to 1024 characters; the catch arms no
    // timer.
    try {
        switch (m_state) {
        case ACT_WAIT:
            StepWait();
            break;
        // ACT_CONFIG only moves on to ACT_DOWNLOAD one step later.
        case ACT_CONFIG:
            LogWrite(QStringLiteral("Action manager ACT_CONFIG flow start."));
            SetState(ACT_DOWNLOAD);
            ArmTimer();
            break;
        case ACT_DOWNLOAD:
            StepDownload();
            break;
        case ACT_PATCH:
            m_host.View().SetDisplayMode(DISPLAY_PATCH);
            StartJob(m_factory.patch, "patch");
            break;
        // ACT_READY arms no timer, so stepping stops here and Play decides what happens next.
        case ACT_READY:
            m_host.View().SetDisplayMode(DISPLAY_READY);
            break;
        case ACT_UNINSTALL:
            StepUninstall();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral("action try error message is %1.")
                     .arg(QString::fromLocal8Bit(e.what()).left(1024)));
    }
}

void CActionManager::StepWait()
{
    LogWrite(QStringLiteral("Action manager ACT_WAIT flow start."));
    m_worker.Start(nullptr);
    // The worker needs both its thread and its stop event; without either the run ends with error
    // 300.
    if (!m_worker.HasThread() || !m_worker.HasStopEvent()) {
        LogWrite(QStringLiteral("create failed workthread."));
        ErrorStop(300, true);
        return;
    }
    // Job events pass through the host's SendJobEvent, which is called on the worker thread.
    m_progress =
        std::make_unique<CWorkProgress>([this](const JobEvent& event) { m_host.SendJobEvent(event); });
    // m_loadRequiredData replaces the normal load when it is set. Otherwise the fetch adds its
    // bytes to the host's tally.
    std::optional<RequiredData> config =
        m_loadRequiredData ? m_loadRequiredData()
                           : LoadRequiredData(m_host.InstallFolder(), m_host.Service().launcherDomain,
                                              m_host.Service().subDomain, &m_host.Fetched());
    if (!config) {
        ErrorStop(302, false);
        return;
    }
    m_config = std::move(*config);
    LogWrite(QStringLiteral("Check installed."));
    // The presence of version.dat alone decides whether the game counts as installed.
    const bool installed = QFile::exists(InstallFile(QStringLiteral("version.dat")));
    if (!installed)
        LogWrite(QStringLiteral("Required files is not to directory."));
    if (m_host.IsUninstallMode()) {
        if (!installed) {
            LogWrite(QStringLiteral("Installation was wrong. Can not be uninstall."));
            ErrorStop(305, true);
            return;
        }
        LogWrite(QStringLiteral("uninstall mode start."));
        SetState(ACT_UNINSTALL);
        ArmTimer();
        return;
    }
    // An installed game goes straight to patching; a missing one goes through ACT_CONFIG to
    // download.
    SetState(installed ? ACT_PATCH : ACT_CONFIG);
    ArmTimer();
    LogWrite(QStringLiteral("Action manager ACT_WAIT flow end."));
}

void CActionManager::StepDownload()
{
    const bool repair = QFile::exists(InstallFile(QStringLiteral("config.filecheck")));
    m_host.View().SetDisplayMode(repair ? DISPLAY_REPAIR : DISPLAY_DOWNLOAD);
    StartJob(m_factory.download, "download");
}

void CActionManager::StepUninstall()
{
    // Any answer other than yes closes the launcher without uninstalling.
    const int answer = m_host.View().ShowMessageBox(MSGBOX_ASK, Message::Word(TEXT_UNINSTALL_QUESTION), true);
    if (answer != MSGBOX_YES) {
        CloseLauncher();
        return;
    }
    m_host.View().SetDisplayMode(DISPLAY_UNINSTALL);
    StartJob(m_factory.uninstall, "uninstall");
}

QString CActionManager::InstallFile(const QString& name) const
{
    return m_host.InstallFolder() + QLatin1Char('/') + name;
}

void CActionManager::StartJob(const WorkItemFactory::Maker& make, const char* jobName)
{
    // A job kind with no maker ends the run with error 900.
    if (!make) {
        LogWrite(QStringLiteral("The %1 job is not part of this build.").arg(QLatin1String(jobName)));
        ErrorStop(900, true);
        return;
    }
    m_worker.SetWork(make(m_progress.get(), m_config));
}
