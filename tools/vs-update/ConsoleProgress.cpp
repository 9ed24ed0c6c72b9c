#include "ConsoleProgress.h"

#include "launcher/action/WorkProgress.h"

void ConsoleProgress::show(const JobDisplayState& state, int phase)
{
    const QString text = QStringLiteral("%1  %2%3  %4")
                             .arg(state.statusText.trimmed(), state.caption, state.remainingText, state.itemName);
    m_bar.update(state.percent, text, phase != PHASE_RUNNING);
    if (phase == PHASE_DONE)
        m_bar.finishLine();
}
