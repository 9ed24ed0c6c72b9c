#pragma once
// What a view of a run does: the launcher's window and the console updater are two. Called on the run's
// thread unless noted.

#include <QString>

class Message;

enum MessageBoxKind { MSGBOX_ASK = 10, MSGBOX_INFO = 20 };
enum MessageBoxAnswer { MSGBOX_YES = 50, MSGBOX_NO = 60 };

struct JobEvent;
struct JobFigures;

class IRunView {
public:
    virtual ~IRunView() = default;

    // What the state machine is doing (DisplayMode): the play button's look; the window is shown.
    virtual void SetDisplayMode(int mode) = 0;
    // The running job: its event and the figures the run worked out from the job's events. Not called for
    // a failed job, whose error comes as a message box.
    virtual void ShowJobProgress(const JobEvent& event, const JobFigures& figures) = 0;
    // A box (MSGBOX_INFO) or a question (MSGBOX_ASK, answered MSGBOX_YES or MSGBOX_NO) in the language the
    // view shows; returns when it has been answered. applicationWindow: a window of its own with a taskbar
    // entry.
    virtual int ShowMessageBox(int kind, const Message& message, bool applicationWindow) = 0;
    // An event for the launcher page: a job's start, an error's report.
    virtual void SendPageEvent(const QString& event, const QString& value) = 0;
    // The run has ended; the view closes with the result. May be called from any thread.
    virtual void EndRun(int result) = 0;
};

// An error's box, then its report to the page with the words the player read (in languageIndex, the one
// the view shows) and the run's id.
void ShowErrorBox(IRunView& view, const Message& error, bool applicationWindow, const QString& sessionId,
                  int languageIndex);
