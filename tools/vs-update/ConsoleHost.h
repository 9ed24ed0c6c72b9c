#pragma once
// The console updater's side of the action manager: the terminal plays the window's part.

#include "ConsoleProgress.h"
#include "launcher/action/ActionManager.h"
#include "launcher/app/StartupSettings.h"

#include <QString>
#include <atomic>
#include <memory>

class CActionManager;
class CJobDisplay;

class ConsoleHost : public IActionHost {
public:
    enum class Answer { Ask, Yes, No };

    ConsoleHost(const ServiceSettings& settings, bool uninstallMode, Answer answer,
                WorkItemFactory workItems);
    ~ConsoleHost() override;

    CActionManager& manager() { return *m_manager; }
    void setStepDelayMs(int ms) { m_stepDelayMs = ms; }
    int exitCode() const { return m_exitCode; }

    void SetDisplayMode(int mode) override;
    int ShowMessageBox(int kind, const QString& text, bool applicationWindow) override;
    void ArmStepTimer() override;
    void EndModalRun(int result) override;
    void SendPageEvent(const QString& event, const QString& value) override;
    void StopTimeCheck() override {}
    bool IsUninstallMode() const override { return m_uninstallMode; }
    QString LauncherDomain() const override { return m_settings.launcherDomain; }
    QString SubDomain() const override { return m_settings.subDomain; }
    void SendJobEvent(const JobEvent& event) override;
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override;

    // Ctrl-C or a termination request: says what was interrupted and that a rerun resumes, then ends the
    // process at once. Every job leaves its files so that a rerun goes on from where this one stopped.
    [[noreturn]] void Interrupt(const char* signalName);

    // A typed or piped answer to a question: yes in any of the interface languages.
    static bool IsYes(const QString& answer);

private:
    void handleJobEvent(const JobEvent& event);
    void flushPendingInfo();

    ServiceSettings m_settings;
    bool m_uninstallMode;
    Answer m_answer;
    int m_stepDelayMs = 10;
    int m_exitCode = 0;
    int m_displayMode = 0;
    std::atomic<bool> m_closing{false};
    QString m_pendingInfo;
    ConsoleProgress m_progressOut;
    std::unique_ptr<CActionManager> m_manager;
    std::unique_ptr<CJobDisplay> m_display;
};
