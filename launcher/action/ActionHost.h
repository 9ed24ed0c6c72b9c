#pragma once
// What the action manager needs from the program that shows it: the main window, or the console
// updater. Everything here is called on the host's own thread, except where noted.

#include <QString>

enum MessageBoxKind { MSGBOX_ASK = 10, MSGBOX_INFO = 20 };
enum MessageBoxAnswer { MSGBOX_YES = 50, MSGBOX_NO = 60 };

struct JobEvent;
struct JobFigures;

class IActionHost {
public:
    virtual ~IActionHost() = default;

    virtual void SetDisplayMode(int mode) = 0;
    // Blocks until the player has answered; applicationWindow: a window of its own with a taskbar entry.
    virtual int ShowMessageBox(int kind, const QString& text, bool applicationWindow) = 0;
    // One step of the action manager about 1,000 ms from now (timer 10).
    virtual void ArmStepTimer() = 0;
    // Ends the main window's modal run. May be called from any thread.
    virtual void EndModalRun(int result) = 0;
    virtual void SendPageEvent(const QString& event, const QString& value) = 0;
    // May be called from any thread.
    virtual void StopTimeCheck() = 0;

    virtual bool IsUninstallMode() const = 0;
    virtual QString LauncherDomain() const = 0;
    virtual QString SubDomain() const = 0;

    // Called on the worker thread: hands the job's event to the host's thread and returns only when it
    // has been handled there (by the action manager's job display, which calls ShowJobProgress).
    virtual void SendJobEvent(const JobEvent& event) = 0;
    // The running job as the player sees it: the event and the figures worked out from the job's events.
    // Not called for a failed job (its error is shown in a message box).
    virtual void ShowJobProgress(const JobEvent& event, const JobFigures& figures) = 0;
};
