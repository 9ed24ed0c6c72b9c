#pragma once
// One run of the launcher's engine, made by the program's entry point before any window: it owns the
// publisher's settings (read once), the state machine with its worker and jobs' progress stream, the step
// timer, what the run makes of its jobs' events, the server time check and the player's language. The window
// and the console are views of it (IRunView): they show what it tells them and hand it what the player does.

#include "launcher/action/ActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/action/JobDisplay.h"
#include "launcher/action/JobHandOver.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/ServiceSettings.h"
#include "launcher/job/WorkItemFactory.h"
#include "launcher/net/FetchTally.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CTimeCheck;

struct RunOptions {
    // The game's folder, where the launcher lives and the run reads and writes its files.
    QString installFolder;
    // This run's id for the page and the reports: 32 upper-case hex characters, or empty.
    QString sessionId;
    ServiceSettings service;
    // The language the start-up settled (LanguageIndex); the run owns it from then on.
    int language = LANG_ENGLISH;
    bool uninstallMode = false;
    WorkItemFactory jobs;
    int stepIntervalMs = 1000;
    // When the program started, if the start's steps count from then: the first is due one interval after
    // it, and each step that arms the next one before any job has run keeps that cadence (due one
    // interval after the previous step was due, however long that step or the work before it took). The
    // start-up's own work (the settings fetch, the self-update check, the windows and the page) then passes
    // within the steps' waits instead of adding to them.
    std::optional<std::chrono::steady_clock::time_point> startedAt;
    // How the first step loads the service configuration when it was fetched ahead (see
    // CActionManager::SetRequiredDataSource); empty: the step fetches it.
    std::function<std::optional<RequiredData>()> requiredData;
    // The body bytes the start-up fetched and the fetches it started for the run add to; empty: the run
    // counts from nothing.
    std::shared_ptr<CFetchTally> fetched;
    // The windowed launcher checks the server time while it runs.
    bool timeCheck = false;
    CJobDisplay::Clock clock; // tests move it
};

class CLauncherRun : public IActionHost {
public:
    explicit CLauncherRun(RunOptions options);
    ~CLauncherRun() override;
    CLauncherRun(const CLauncherRun&) = delete;
    CLauncherRun& operator=(const CLauncherRun&) = delete;

    // The view shows the run from now on; Detach() before the view goes away (it stops the run).
    void Attach(IRunView& view) { m_view = &view; }
    void Detach();
    // The first step a step interval from now, and the time check.
    void Start();
    // Stops the time check (the launcher is closing). May be called from any thread.
    void StopTimeCheck();
    bool TimeCheckStopped() const { return m_timeCheckStopped; }

    // The player's pause of a download or a patch: every transfer stops within a second keeping what it
    // has, a patch being applied stops at its next piece, and the job waits; Resume() goes on from there.
    // Neither is a failure. Closing the launcher ends a paused job as any other. Any thread.
    void Pause();
    void Resume();
    bool IsPaused() const;

    CActionManager& Manager() { return m_manager; }
    // The options dialog changes it; the window shows its words anew when the dialog saved.
    CPlayerLanguage& Language() { return m_language; }
    // A job's event on the run's thread: the view is shown it, and a job's end moves the machine on.
    void HandleJobEvent(const JobEvent& event);

    // IActionHost
    IRunView& View() override { return *m_view; }
    const ServiceSettings& Service() const override { return m_options.service; }
    const QString& InstallFolder() const override { return m_options.installFolder; }
    const QString& SessionId() const override { return m_options.sessionId; }
    bool IsUninstallMode() const override { return m_options.uninstallMode; }
    const CPlayerLanguage& Language() const override { return m_language; }
    int64_t SecondsSinceStart() const override;
    CFetchTally& Fetched() override { return *m_options.fetched; }
    void ArmStepTimer() override;
    void CloseLauncher() override;
    void SendJobEvent(const JobEvent& event) override;

private:
    void StartTimeCheck();
    void HoldDisplay(bool held);
    void StartStepTimerFor(std::chrono::steady_clock::time_point due);

    RunOptions m_options;
    std::chrono::steady_clock::time_point m_started; // startedAt, else when the run was made
    IRunView* m_view = nullptr;
    // The run's thread: where steps run and where the worker hands its events.
    QObject m_thread;
    QTimer m_stepTimer;
    // While the start's cadence holds: when the step that runs or waits was due.
    std::optional<std::chrono::steady_clock::time_point> m_cadenceDue;
    bool m_inStep = false;
    CJobHandOver m_handOver;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_timeCheckStopped{false};
    CPlayerLanguage m_language;
    CJobDisplay m_display;
    std::unique_ptr<CTimeCheck> m_timeCheck;
    // Last: the worker it owns ends first, before anything a job's event reaches.
    CActionManager m_manager;
};
