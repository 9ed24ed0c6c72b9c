#include "launcher/action/JobDisplay.h"

#include "launcher/action/ActionManager.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/job/WorkProgress.h"
#include "platform/SystemInfo.h"

#include <QFile>

CJobDisplay::CJobDisplay(CActionManager& manager, IActionHost& host, Clock clock)
    : m_manager(manager), m_host(host), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = &platform::tickCount;
}

void CJobDisplay::Handle(const JobEvent& event)
{
    if (event.type == JOB_FAILED) {
        ShowError(event);
        return;
    }
    CProgressMeter& meter = m_meters[event.kind];
    const uint64_t now = m_clock();
    switch (event.type) {
    case JOB_STARTED:
        meter.Start(now, event.done);
        meter.Update(now, event.done, event.total, event.networkBytes);
        break;
    case JOB_PROGRESS:
        meter.Update(now, event.done, event.total, event.networkBytes);
        break;
    default:
        meter.Update(now, event.done, event.total, event.networkBytes);
        meter.Finish(now);
        break;
    }
    m_host.ShowJobProgress(event, meter.Figures());
    if (event.pageEvent != PAGE_EVENT_NONE)
        SendStartEvent(event.pageEvent);
    if (event.type == JOB_FINISHED)
        Done(event.kind);
}

void CJobDisplay::Done(int kind)
{
    switch (kind) {
    case WORK_DOWNLOAD:
        m_manager.SetState(ACT_PATCH);
        m_manager.ArmTimer();
        QFile::remove(installPath(QStringLiteral("config.filecheck")));
        break;
    case WORK_PATCH:
        m_manager.SetState(ACT_READY);
        m_manager.ArmTimer();
        break;
    case WORK_UNINSTALL:
        m_host.ShowMessageBox(MSGBOX_INFO,
                              LocalizedText(processValues().languageIndex, "Uninstall is Complete.",
                                            "La désinstallation est terminée.",
                                            "Deinstallation ist abgeschlossen."),
                              false);
        m_manager.CloseLauncher();
        break;
    default:
        break;
    }
}

void CJobDisplay::ShowError(const JobEvent& event)
{
    const QString text = ErrorText(event.errorCode, event.errorDetail, processValues().languageIndex);
    m_host.ShowMessageBox(MSGBOX_INFO, text, false);
    const ErrorReport report = BuildErrorReport(event.errorCode, text, processValues().sessionId);
    m_host.SendPageEvent(report.event, report.value);
}

// The page hears once per run how the game's files came to be there: a fresh or a continued download, or
// an installed game being patched.
void CJobDisplay::SendStartEvent(int pageEvent)
{
    static const char* const kEvents[] = {"launcherstart_download", "launcherstart_inheritdownload",
                                          "launcherstart_installed"};
    if (m_startEventSent || pageEvent < PAGE_EVENT_FRESH_DOWNLOAD || pageEvent > PAGE_EVENT_INSTALLED)
        return;
    m_host.SendPageEvent(QString::fromLatin1(kEvents[pageEvent - 1]), processValues().sessionId);
    m_startEventSent = true;
}
