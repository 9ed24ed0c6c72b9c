#include "ProgressBar.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <unistd.h>

namespace {
constexpr int kWidth = 30;
constexpr uint64_t kRedrawMs = 100;
} // namespace

ProgressBar::ProgressBar(std::FILE* out) : m_out(out), m_terminal(::isatty(::fileno(out)) == 1) {}

void ProgressBar::update(int percent, const QString& text, bool force)
{
    percent = std::clamp(percent, 0, 100);
    const QByteArray line = text.toUtf8();
    if (m_terminal) {
        const uint64_t now = platform::tickCount();
        if (!force && now - m_lastDrawMs < kRedrawMs)
            return;
        m_lastDrawMs = now;
        const int filled = percent * kWidth / 100;
        std::fprintf(m_out, "\r\033[K[%s%s] %3d%%  %s", QByteArray(filled, '#').constData(),
                     QByteArray(kWidth - filled, '.').constData(), percent, line.constData());
        std::fflush(m_out);
        m_open = true;
        return;
    }
    const int tenth = percent / 10;
    if (!force && tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%3d%%  %s\n", percent, line.constData());
    std::fflush(m_out);
}

void ProgressBar::finishLine()
{
    if (m_open) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_open = false;
    }
    m_lastTenth = -1;
}
