#pragma once
// The state machine that brings the game up to date behind the launcher's window. One step runs per
// tick of the run's one-shot step timer; a step that hands a job to the worker arms no timer, and the
// job's end (JobEnded) moves the machine on.

#include "launcher/action/ActionHost.h"
#include "launcher/job/RequiredData.h"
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
    // The Config.ini record the first step reads, for a run that starts beyond that step.
    void SetConfig(RequiredData config) { m_config = std::move(config); }
    int State() const { return m_state; }
    void ArmTimer();
    // The player's PLAY with the page's token: runs the play flow while the game is ready to play; a token
    // that comes in any other state (a page that sends one during a download or a patch, whose files are
    // half written) is logged and dropped.
    void Play(const QString& token);
    void CloseLauncher();
    // Shows the code's text, reports it to the page and closes the launcher.
    void ErrorStop(int code, bool applicationWindow);
    // A job of the kind has finished: the next state (the download is followed by the patch, the patch by
    // READY), or the end of the run after the uninstall.
    void JobEnded(int kind);

    CWorkThread& Worker() { return m_worker; }
    // The server's Config.ini as the run's first step read it (empty before): what the jobs are made with
    // and what the PLAY flow starts.
    const RequiredData& Config() const { return m_config; }
    // What Play runs (the play flow sits above this floor); empty: nothing.
    void SetPlayFlow(std::function<void(const QString& token)> playFlow) { m_playFlow = std::move(playFlow); }
    // How the first step loads the service configuration (none when it could not be fetched): a fetch
    // started ahead of it. Empty: the step fetches it itself.
    void SetRequiredDataSource(std::function<std::optional<RequiredData>()> load)
    {
        m_loadRequiredData = std::move(load);
    }

private:
    void StepWait();
    void StepDownload();
    void StepUninstall();
    void StartJob(const WorkItemFactory::Maker& make, const char* jobName);
    QString InstallFile(const QString& name) const;

    IActionHost& m_host;
    WorkItemFactory m_factory;
    int m_state = ACT_WAIT;
    RequiredData m_config;
    std::unique_ptr<CWorkProgress> m_progress;
    std::function<void(const QString& token)> m_playFlow;
    std::function<std::optional<RequiredData>()> m_loadRequiredData;
    // Declared last so that it is destroyed first: no job can touch the progress record after it is gone.
    CWorkThread m_worker;
};
