/*
 * Starts and drives the helper processes of desktop tests: an Xvfb server, a D-Bus session daemon,
 * and short-lived runs of xdotool, import and other tools. Both server classes start their program
 * in the constructor and read the first line it prints (display number or bus address) through
 * firstLine. On failure they keep an error text instead, and their destructors end the process
 * with stopProcess. Each XvfbDisplay method that runs a tool passes environment(), so the tool
 * talks to this display. Window lookups parse xdotool's output into XWindow values, and the wait
 * methods repeat those lookups every 100 ms until their deadline.
 */
#include "DesktopServers.h"
#include "TestProcess.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QThread>
#include <algorithm>

namespace {

// Reads the first line the process writes to its standard output, within the time.
QString firstLine(QProcess& process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Returns early once the process has ended, so a server that failed at start is not waited on
    // for the whole time.
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning)
            return {};
        // At least 1 ms: a remaining time of 0, or -1 from a timer that never expires, must not
        // reach waitForReadyRead, where -1 means no time-out.
        process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Empty when no whole line came in time, which both callers treat as failure; trimmed drops
    // the newline.
    return process.canReadLine() ? QString::fromLocal8Bit(process.readLine()).trimmed() : QString();
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The process first gets the chance to exit on its own, and is killed only if it is still
    // running after 5 s.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
{
    // -displayfd: Xvfb picks a free display number itself and writes it once it accepts clients.
    // -noreset: by default the server resets when its last client leaves, and drops a client that is still
    // connecting then; a launcher whose first connection met the test's own xdotool leaving ended in
    // "could not connect to display" and an abort.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithTestProgram(m_process);
    // "-displayfd 1" makes Xvfb write the chosen number to its standard output, which firstLine
    // reads below.
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return;
    }
    const QString number = firstLine(m_process, 15000);
    bool ok = false;
    // The line must be a plain integer; "99", for example, passes and becomes the display ":99".
    number.toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb did not report a display: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
        stopProcess(m_process);
        return;
    }
    m_display = QLatin1Char(':') + number;
}

XvfbDisplay::~XvfbDisplay()
{
    stopProcess(m_process);
}

QProcessEnvironment XvfbDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    // Without WAYLAND_DISPLAY and with QT_QPA_PLATFORM=xcb, Qt programs started here use this X
    // display instead of a Wayland session on the machine running the tests.
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}

bool XvfbDisplay::screenshot(const QString& pngPath) const
{
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), pngPath});
    return import.waitForFinished(20000) && import.exitCode() == 0;
}

QList<XWindow> XvfbDisplay::visibleWindows(qint64 pid) const
{
    QList<XWindow> windows;
    const QString ids = RunTool(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), QString::number(pid)},
                                environment());
    // xdotool search prints one window id per line; when no window matches or the tool fails,
    // RunTool gives an empty string and the list stays empty.
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString shell = RunTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()}, environment());
        QMap<QString, int> values;
        // Each line of "--shell" output has the form KEY=value, so "WIDTH=640" stores 640 under
        // WIDTH; a key that never appears reads as 0 through QMap::value.
        for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        windows.append({id.trimmed(), QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                                            values.value("HEIGHT"))});
    }
    return windows;
}

XWindow XvfbDisplay::waitForWindow(qint64 pid, const QSize& size, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The loop body runs at least once, so a zero time-out still makes one lookup; windows are
    // matched by size only, whatever their position.
    do {
        for (const XWindow& window : visibleWindows(pid)) {
            if (window.geometry.size() == size)
                return window;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    // A default XWindow has an empty id, which is how callers tell that no window came.
    return {};
}

bool XvfbDisplay::waitForWindowGone(qint64 pid, const QSize& size, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QList<XWindow> windows = visibleWindows(pid);
        // Also true when the process shows no windows at all or xdotool printed nothing.
        if (std::none_of(windows.begin(), windows.end(),
                         [&](const XWindow& window) { return window.geometry.size() == size; }))
            return true;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

bool XvfbDisplay::click(const XWindow& window, const QPoint& point) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    // Window coordinates become screen coordinates by adding the window's corner: a window at
    // (100,50) and a point (10,20) give (110,70); "--sync" waits until the pointer is there before
    // button 1 clicks.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                              QString::number(window.geometry.x() + point.x()),
                                              QString::number(window.geometry.y() + point.y()),
                                              QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

bool XvfbDisplay::moveTo(const XWindow& window, const QPoint& point) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                              QString::number(window.geometry.x() + point.x()),
                                              QString::number(window.geometry.y() + point.y())});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

bool XvfbDisplay::key(const QString& keyName) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keyName});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

bool XvfbDisplay::type(const QString& text) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    // 20 ms between keys, and "--" keeps text that starts with a dash from being read as an
    // option.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                              QStringLiteral("20"), QStringLiteral("--"), text});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

PrivateSessionBus::PrivateSessionBus()
{
    EndWithTestProgram(m_process);
    // "--nofork" keeps the daemon a child of this QProcess so stopProcess can end it, and
    // "--print-address=1" writes the address to standard output for firstLine.
    m_process.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return;
    }
    m_address = firstLine(m_process, 10000);
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
        stopProcess(m_process);
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    stopProcess(m_process);
}

QString RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // On a time-out the tool is killed and the result is empty, the same as for a tool that
    // printed nothing; the exit code is not checked.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
