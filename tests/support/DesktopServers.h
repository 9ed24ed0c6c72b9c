#pragma once
// A desktop for tests that need one, started and stopped by the test itself: an X display on Xvfb
// (display number chosen by the server, never a fixed one) and a private D-Bus session bus.

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

// A mapped top-level window on the display, as xdotool sees it.
struct XWindow {
    QString id;
    QRect geometry;
};

class XvfbDisplay {
public:
    // Starts Xvfb with one screen of the given size; isRunning() tells whether it came up.
    explicit XvfbDisplay(int width = 1280, int height = 800);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString errorText() const { return m_error; }
    // The environment with DISPLAY set to this display, for programs the test starts.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // The whole screen as a PNG file (ImageMagick's import); true when written.
    bool screenshot(const QString& pngPath) const;

    // Real input and window lookup through xdotool.
    // The visible top-level windows of a process.
    QList<XWindow> visibleWindows(qint64 pid) const;
    // Waits until the process shows a window of this size; an empty id when none came in time.
    XWindow waitForWindow(qint64 pid, const QSize& size, int timeoutMs) const;
    // Waits until no window of this size of the process is visible any more.
    bool waitForWindowGone(qint64 pid, const QSize& size, int timeoutMs) const;
    // A left click at a point inside the window (window coordinates).
    bool click(const XWindow& window, const QPoint& point) const;
    // Moves the pointer to a point inside the window (window coordinates), as a hand does before a click.
    bool moveTo(const XWindow& window, const QPoint& point) const;
    bool key(const QString& keyName) const;
    // Types the text into the window that has the keyboard focus, key by key.
    bool type(const QString& text) const;

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; } // for DBUS_SESSION_BUS_ADDRESS
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QString m_address;
    QString m_error;
};

// Runs a program to its end and gives its standard output (trimmed); empty on failure or timeout.
QString RunTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                int timeoutMs = 10000);
