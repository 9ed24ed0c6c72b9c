#pragma once
// The console updater's view of the run: the terminal plays the window's part.

#include "ConsoleProgress.h"
#include "launcher/action/RunView.h"

#include <QString>
#include <atomic>

class CLauncherRun;

class ConsoleHost : public IRunView {
public:
    enum class Answer { Ask, Yes, No };

    // Shows the run until it goes away.
    ConsoleHost(CLauncherRun& run, Answer answer);
    ~ConsoleHost() override;

    int exitCode() const { return m_exitCode; }

    void SetDisplayMode(int mode) override;
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override;
    int ShowMessageBox(int kind, const Message& message, bool applicationWindow) override;
    // An error's report ends the run: a window waits for its player, the console for nobody.
    void SendPageEvent(const QString& event, const QString& value) override;
    void EndRun(int result) override;

    // Ctrl-C or a termination request: says what was interrupted and that a rerun resumes, then ends the
    // process at once. Every job leaves its files so that a rerun goes on from where this one stopped.
    [[noreturn]] void Interrupt(const char* signalName);

    // A typed or piped answer to a question: yes in any of the interface languages.
    static bool IsYes(const QString& answer);

private:
    void flushPendingInfo();

    CLauncherRun& m_run;
    Answer m_answer;
    int m_exitCode = 0;
    int m_displayMode = 0;
    std::atomic<bool> m_closing{false};
    QString m_pendingInfo;
    ConsoleProgress m_progressOut;
};
