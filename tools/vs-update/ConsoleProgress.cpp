#include "ConsoleProgress.h"

#include "launcher/action/ActionHost.h"
#include "launcher/action/WorkProgress.h"

namespace {

QString jobLabel(int message)
{
    switch (message) {
    case WM_WORK_DOWNLOAD:
        return QStringLiteral("download");
    case WM_WORK_PATCH:
        return QStringLiteral("patch");
    case WM_WORK_FILECHECK:
        return QStringLiteral("archive check");
    case WM_WORK_UNINSTALL:
        return QStringLiteral("uninstall");
    default:
        return {};
    }
}

} // namespace

void ConsoleProgress::show(const JobDisplayState& state, int phase)
{
    const QString text = QStringLiteral("%1  %2  %3%4  %5")
                             .arg(jobLabel(state.message), state.statusText.trimmed(), state.caption,
                                  state.remainingText, state.itemName);
    m_bar.update(state.percent, text, phase != PHASE_RUNNING);
    if (phase == PHASE_DONE)
        m_bar.finishLine();
}
