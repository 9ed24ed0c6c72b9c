#pragma once
// The state machine that brings the game up to date behind the launcher's window. One step runs per
// tick of the host's one-shot step timer; a step that hands a job to the worker arms no timer, and the
// host's job handlers move the machine on when the job has ended.

#include "launcher/action/ActionHost.h"
#include "launcher/job/WorkItemFactory.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/job/WorkThread.h"

#include <QString>
#include <functional>
#include <memory>

enum ActionState {
    ACT_WAIT = 1,
    ACT_CONFIG = 2,
    ACT_DOWNLOAD = 3,
    ACT_PATCH = 5,
    ACT_READY = 7,
    ACT_UNINSTALL = 8,
};

// Display modes are the states' numbers, plus the repair look of a download after a failed patch.
enum DisplayMode {
    DISPLAY_DOWNLOAD = 3,
    DISPLAY_PATCH = 5,
    DISPLAY_REPAIR = 6,
    DISPLAY_READY = 7,
    DISPLAY_UNINSTALL = 8
};

class CActionManager {
public:
    CActionManager(IActionHost& host, WorkItemFactory factory);
    ~CActionManager();
    CActionManager(const CActionManager&) = delete;
    CActionManager& operator=(const CActionManager&) = delete;

    void OnStep();
    void SetState(int state) { m_state = state; }
    int State() const { return m_state; }
    void ArmTimer();
    // "RUN_BUTTON" (any case) runs the play flow; every other name does nothing.
    void Command(const QString& name, const QString& argument);
    void CloseLauncher();
    // Shows the code's text, reports it to the page and closes the launcher.
    void ErrorStop(int code, bool applicationWindow);

    CWorkThread& Worker() { return m_worker; }
    void SetPlayFlow(std::function<void()> playFlow) { m_playFlow = std::move(playFlow); }

private:
    void StepWait();
    void StepDownload();
    void StepUninstall();
    void StartJob(const std::function<CWorkImp*(CWorkProgress*)>& make, const char* jobName);

    IActionHost& m_host;
    WorkItemFactory m_factory;
    int m_state = ACT_WAIT;
    std::unique_ptr<CWorkProgress> m_progress;
    std::function<void()> m_playFlow;
    // Declared last so that it is destroyed first: no job can touch the progress record after it is gone.
    CWorkThread m_worker;
};

// The confirmation asked before an uninstall, by language index.
QString UninstallQuestion(int languageIndex);
