#include "ProgressBar.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 10;
constexpr uint64_t kRedrawMs = 100;
constexpr int kDefaultColumns = 80;
} // namespace

ProgressBar::ProgressBar(std::FILE* out) : m_out(out), m_terminal(::isatty(::fileno(out)) == 1) {}

int ProgressBar::columns() const
{
    winsize size{};
    if (::ioctl(::fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const int fromEnvironment = std::atoi(qgetenv("COLUMNS").constData());
    return fromEnvironment > 0 ? fromEnvironment : kDefaultColumns;
}

QString ProgressBar::FitLine(int percent, const QString& text, int columns)
{
    percent = std::clamp(percent, 0, 100);
    const int usable = std::max(columns - 1, 1);
    // "[" bar "] " "100%" "  " text: the bar shrinks on narrow terminals before the text is cut.
    const int barWidth = std::clamp(usable / 4, kMinBarWidth, kMaxBarWidth);
    const int filled = percent * barWidth / 100;
    QString line = QStringLiteral("[%1%2] %3%  ")
                       .arg(QString(filled, QLatin1Char('#')), QString(barWidth - filled, QLatin1Char('.')))
                       .arg(percent, 3);
    line += text;
    if (line.size() > usable)
        line.truncate(usable);
    return line;
}

void ProgressBar::update(int percent, const QString& text, bool force)
{
    percent = std::clamp(percent, 0, 100);
    if (m_terminal) {
        const uint64_t now = platform::tickCount();
        if (!force && now - m_lastDrawMs < kRedrawMs)
            return;
        m_lastDrawMs = now;
        std::fprintf(m_out, "\r\033[K%s", FitLine(percent, text, columns()).toUtf8().constData());
        std::fflush(m_out);
        m_open = true;
        return;
    }
    const int tenth = percent / 10;
    if (!force && tenth == m_lastTenth)
        return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%3d%%  %s\n", percent, text.toUtf8().constData());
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

QString FormatBytes(uint64_t bytes)
{
    constexpr double kKiB = 1024.0;
    const auto value = static_cast<double>(bytes);
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (value < kKiB * kKiB)
        return QStringLiteral("%1 KiB").arg(value / kKiB, 0, 'f', 1);
    if (value < kKiB * kKiB * kKiB)
        return QStringLiteral("%1 MiB").arg(value / (kKiB * kKiB), 0, 'f', 2);
    return QStringLiteral("%1 GiB").arg(value / (kKiB * kKiB * kKiB), 0, 'f', 2);
}

QString FormatDuration(uint64_t milliseconds)
{
    if (milliseconds < 60000)
        return QStringLiteral("%1 s").arg(static_cast<double>(milliseconds) / 1000.0, 0, 'f', 1);
    const uint64_t seconds = milliseconds / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}
