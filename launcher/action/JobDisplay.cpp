#include "launcher/action/JobDisplay.h"

#include "launcher/action/ActionManager.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/ProcessValues.h"
#include "launcher/net/TransferCounters.h"
#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QFile>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

QString localized(const char* english, const char* french, const char* german)
{
    return LocalizedText(processValues().languageIndex, english, french, german);
}

} // namespace

CJobDisplay::CJobDisplay(CActionManager& manager, IActionHost& host, Clock clock)
    : m_manager(manager), m_host(host), m_clock(std::move(clock))
{
    if (!m_clock.tickMs)
        m_clock.tickMs = &platform::tickCount;
    if (!m_clock.wallSeconds)
        m_clock.wallSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
}

QString CJobDisplay::FormatRemaining(uint64_t seconds)
{
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString CJobDisplay::FormatSize(uint64_t bytes)
{
    if (static_cast<double>(bytes) > kGiB)
        return QString::asprintf("%.2fGB", static_cast<double>(bytes) / kGiB);
    return QString::asprintf("%.2fMB", static_cast<double>(bytes) / kMiB);
}

uint64_t CJobDisplay::DoneBytes(int message, const CWorkProgress& progress) const
{
    switch (message) {
    case WM_WORK_DOWNLOAD:
        return transferCounters().download1;
    case WM_WORK_PATCH:
        return transferCounters().patch;
    case WM_WORK_FILECHECK:
        return transferCounters().filecheck;
    default:
        return progress.JobDone();
    }
}

void CJobDisplay::Handle(int message, CWorkProgress& progress)
{
    m_state.message = message;
    m_state.itemName = progress.ItemName();
    if (message == WM_WORK_ERROR) {
        ShowError(progress);
        return;
    }
    switch (progress.Phase()) {
    case PHASE_READY:
        Begin(message, progress);
        break;
    case PHASE_RUNNING:
        Progress(message, progress);
        break;
    case PHASE_DONE:
        Done(message);
        break;
    default:
        break;
    }
}

void CJobDisplay::Begin(int message, CWorkProgress& progress)
{
    switch (message) {
    case WM_WORK_DOWNLOAD:
        transferCounters().download1 = 0;
        break;
    case WM_WORK_PATCH:
        transferCounters().patch = 0;
        break;
    case WM_WORK_FILECHECK:
        transferCounters().filecheck = 0;
        break;
    default:
        break;
    }
    m_state.caption = localized("Remaining Time : ", "Temps restant : ", "Verbleibende Zeit : ");
    m_state.percent = 0;
    m_state.percentText = QStringLiteral("0%");
    m_state.statusText = message == WM_WORK_DOWNLOAD ? QStringLiteral("0 MB / 0 MB (0 KB/sec)") : QString();
    m_state.remainingText = QStringLiteral("00:00:00");
    m_speedText.clear();
    m_startTime = m_clock.wallSeconds();
    if (message == WM_WORK_DOWNLOAD) {
        m_startTick = m_lastUpdateTick = m_clock.tickMs();
        m_startBytes = 0;
    }
    if (message == WM_WORK_PATCH)
        SendStartEvent(progress);
}

void CJobDisplay::Progress(int message, CWorkProgress& progress)
{
    const uint64_t total = progress.JobTotal();
    const uint64_t done = DoneBytes(message, progress);
    QString totalText;
    double percent = 0;
    if (total != 0) {
        totalText = QStringLiteral(" / ") + FormatSize(total);
        percent = std::clamp(static_cast<double>(done * 100) / static_cast<double>(total), 0.0, 100.0);
        if (message == WM_WORK_DOWNLOAD) {
            const uint64_t now = m_clock.tickMs();
            if (now <= m_lastUpdateTick + 1000)
                return;
            const uint64_t speed = (transferCounters().download2 - m_startBytes) * 1000 / (now - m_startTick);
            m_speedText = QString::asprintf("(%.2fMB / s)", static_cast<double>(speed) / kMiB);
            if (speed > 0) {
                const auto remaining = static_cast<uint64_t>(
                    static_cast<double>(total - std::min(total, done)) / static_cast<double>(speed));
                m_state.remainingText = FormatRemaining(remaining);
            }
            m_lastUpdateTick = now;
        } else {
            const auto elapsed = static_cast<int32_t>(m_clock.wallSeconds() - m_startTime);
            m_speedText.clear();
            if (elapsed > 0 && done != 0) {
                const uint64_t speed = done / static_cast<uint64_t>(elapsed);
                if (message != WM_WORK_UNINSTALL)
                    m_speedText = QString::asprintf("(%.2fMB / s)", static_cast<double>(speed) / kMiB);
                m_state.remainingText =
                    FormatRemaining((total - std::min(total, done)) * static_cast<uint64_t>(elapsed) / done);
            }
        }
    } else if (message == WM_WORK_PATCH || message == WM_WORK_FILECHECK) {
        m_speedText.clear();
    }
    const bool statusShown = message != WM_WORK_UNINSTALL && (total != 0 || message != WM_WORK_DOWNLOAD);
    if (statusShown) {
        const QString current = progress.ItemTotal() != 0 ? FormatSize(done) : QString();
        m_state.statusText = QStringLiteral("%1%2 %3").arg(current, totalText, m_speedText);
    }
    m_state.percent = static_cast<int>(percent);
    m_state.percentText = QStringLiteral("%1%").arg(m_state.percent);
    if (message == WM_WORK_DOWNLOAD)
        SendStartEvent(progress);
}

void CJobDisplay::Done(int message)
{
    m_state.percent = 100;
    m_state.percentText = QStringLiteral("100%");
    m_state.remainingText = QStringLiteral("00:00:00");
    switch (message) {
    case WM_WORK_DOWNLOAD:
        m_manager.SetState(ACT_PATCH);
        m_manager.ArmTimer();
        QFile::remove(installPath(QStringLiteral("config.filecheck")));
        break;
    case WM_WORK_PATCH:
        m_manager.SetState(ACT_READY);
        m_manager.ArmTimer();
        break;
    case WM_WORK_UNINSTALL:
        m_host.ShowMessageBox(MSGBOX_INFO,
                              localized("Uninstall is Complete.", "La désinstallation est terminée.",
                                        "Deinstallation ist abgeschlossen."),
                              false);
        m_manager.CloseLauncher();
        break;
    default:
        break;
    }
}

void CJobDisplay::ShowError(CWorkProgress& progress)
{
    const QString text =
        ErrorText(progress.ErrorCode(), progress.ErrorDetail(), processValues().languageIndex);
    m_host.ShowMessageBox(MSGBOX_INFO, text, false);
    const ErrorReport report = BuildErrorReport(progress.ErrorCode(), text, processValues().sessionId);
    m_host.SendPageEvent(report.event, report.value);
}

void CJobDisplay::SendStartEvent(CWorkProgress& progress)
{
    if (progress.PageEventSent() == 1)
        return;
    static const char* const kEvents[] = {"launcherstart_download", "launcherstart_inheritdownload",
                                          "launcherstart_installed"};
    const int event = progress.PageEventValue();
    if (event < 1 || event > 3)
        return;
    m_host.SendPageEvent(QString::fromLatin1(kEvents[event - 1]), processValues().sessionId);
    progress.SetPageEventSent(1);
}
