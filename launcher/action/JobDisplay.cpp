/*
 * Turns each job event into what the view shows. Handle sends a failure to the error box and every
 * other event to the meter kept for its kind, giving the meter the clock's reading. It then hands
 * the meter's figures to the view and, once per run, sends the page's start event. Hold pauses or
 * releases all meters together, and the time of the run's first event gives a failed job its
 * elapsed seconds.
 */
#include "launcher/action/JobDisplay.h"

#include "launcher/action/FailureReport.h"
#include "launcher/action/RunView.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/WorkProgress.h"
#include "platform/SystemInfo.h"

CJobDisplay::CJobDisplay(QString failureReportUrl, QString installFolder, QString sessionId,
                         const CPlayerLanguage& language, Clock clock)
    : m_failureReportUrl(std::move(failureReportUrl)), m_installFolder(std::move(installFolder)),
      m_sessionId(std::move(sessionId)), m_language(language), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = &platform::tickCount;
}

void CJobDisplay::Handle(const JobEvent& event, IRunView& view)
{
    if (event.type == JOB_FAILED) {
        ShowError(event, view);
        return;
    }
    CProgressMeter& meter = m_meters[event.kind];
    const uint64_t now = m_clock();
    // Zero means unset, so the first event of any kind fixes the start, and later jobs do not move
    // it.
    if (m_runStartMs == 0)
        m_runStartMs = now;
    switch (event.type) {
    case JOB_STARTED:
        meter.Start(now, event.done);
        meter.Update(now, event.done, event.total, event.networkBytes);
        break;
    case JOB_PROGRESS:
        meter.Update(now, event.done, event.total, event.networkBytes);
        break;
    // Any other type (a finish, since a failure has already returned above) takes the last figures
    // and then stops the meter.
    default:
        meter.Update(now, event.done, event.total, event.networkBytes);
        meter.Finish(now);
        break;
    }
    view.ShowJobProgress(event, meter.Figures());
    if (event.pageEvent != PAGE_EVENT_NONE)
        SendStartEvent(event.pageEvent, view);
}

void CJobDisplay::Hold(bool held)
{
    const uint64_t now = m_clock();
    for (auto& [kind, meter] : m_meters) {
        if (held)
            meter.Hold(now);
        else
            meter.Release(now);
    }
}

void CJobDisplay::ShowError(const JobEvent& event, IRunView& view)
{
    const int64_t seconds = m_runStartMs == 0 ? 0 : static_cast<int64_t>((m_clock() - m_runStartMs) / 1000);
    // Sent while the player reads the error; the publisher learns of it only when it asked to.
    const FailureReportSender sender(
        m_failureReportUrl, DescribeFailure(m_installFolder, event.errorCode, event.networkBytes, seconds));
    ShowErrorBox(view, Message::Error(event.errorCode, event.errorDetail), false, m_sessionId,
                 m_language.Index());
}

// The page hears once per run how the game's files came to be there: a fresh or a continued download, or
// an installed game being patched.
void CJobDisplay::SendStartEvent(int pageEvent, IRunView& view)
{
    static const char* const kEvents[] = {"launcherstart_download", "launcherstart_inheritdownload",
                                          "launcherstart_installed"};
    // The flag is set only after a send, so an event number out of range is dropped and leaves the
    // once-per-run event still to come.
    if (m_startEventSent || pageEvent < PAGE_EVENT_FRESH_DOWNLOAD || pageEvent > PAGE_EVENT_INSTALLED)
        return;
    view.SendPageEvent(QString::fromLatin1(kEvents[pageEvent - 1]), m_sessionId);
    m_startEventSent = true;
}
