#include "ConsoleProgress.h"

#include "launcher/action/WorkProgress.h"
#include "platform/SystemInfo.h"

#include <unistd.h>

namespace {
constexpr int kBarWidth = 30;
constexpr uint64_t kRedrawMs = 100;
} // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out) : m_out(out), m_terminal(::isatty(::fileno(out)) == 1) {}

void ConsoleProgress::breakLine()
{
    if (m_barOpen) {
        std::fputc('\n', m_out);
        m_barOpen = false;
    }
}

void ConsoleProgress::show(const JobDisplayState& state, int phase)
{
    const QByteArray status = state.statusText.trimmed().toUtf8();
    if (m_terminal) {
        const uint64_t now = platform::tickCount();
        if (phase == PHASE_RUNNING && now - m_lastDrawMs < kRedrawMs)
            return;
        m_lastDrawMs = now;
        const int filled = state.percent * kBarWidth / 100;
        const QByteArray bar = QByteArray(filled, '#') + QByteArray(kBarWidth - filled, '.');
        std::fprintf(m_out, "\r\033[K[%s] %3d%%  %s  %s%s  %s", bar.constData(), state.percent, status.constData(),
                     state.caption.toUtf8().constData(), state.remainingText.toUtf8().constData(),
                     state.itemName.toUtf8().constData());
        std::fflush(m_out);
        m_barOpen = true;
        if (phase == PHASE_DONE)
            breakLine();
        return;
    }
    const int tenth = state.percent / 10;
    if (phase == PHASE_READY)
        m_lastTenth = -1;
    if (phase == PHASE_RUNNING && tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%3d%%  %s  %s%s\n", state.percent, status.constData(), state.caption.toUtf8().constData(),
                 state.remainingText.toUtf8().constData());
    std::fflush(m_out);
}
