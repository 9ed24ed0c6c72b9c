#pragma once
// The taskbar button's progress. Linux docks and panels (KDE Plasma, Dash to Dock, Plank, ...) read the
// "com.canonical.Unity.LauncherEntry" signal on the session bus; without a session bus nothing is sent,
// as a Windows launcher skips the progress when the shell offers no taskbar.

#include <QDBusConnection>
#include <QString>

namespace platform {

class TaskbarProgress {
public:
    // desktopEntry: the file name of the program's menu entry ("Vessaria Online.desktop"), by which the
    // dock finds the button.
    explicit TaskbarProgress(const QString& desktopEntry,
                             const QDBusConnection& bus = QDBusConnection::sessionBus());

    bool IsAvailable() const { return m_bus.isConnected(); }
    // done out of total (total 0 is read as 0 %); shows the progress on the button.
    void SetProgressValue(quint64 done, quint64 total);
    void Clear();

    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kObjectPath = "/com/vessaria/launcher/progress";

private:
    void Send(double progress, bool visible);

    QString m_appUri;
    QDBusConnection m_bus;
};

} // namespace platform
