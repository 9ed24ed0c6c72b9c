#pragma once
// The launcher's start-up, in its fixed order. The two steps that need windows (the loading dialog and
// the main window's modal run) are behind StartupWindows, so that the same sequence serves the windowed
// launcher and tests.

#include "launcher/app/StartupSettings.h"
#include "launcher/base/PlayerLanguage.h"
#include "platform/NamedMutex.h"

#include <QString>
#include <atomic>
#include <memory>

class CFetchTally;
class CRequiredDataPrefetch;

struct StartupOutcome {
    bool uninstallMode = false;
    QString moduleFolder;
    QString sessionId;    // this run's, for the page and the reports; empty when no UUID could be made
    QString bundleFolder; // the bundle the launcher runs from; empty when it runs from the game folder
    ServiceSettings settings;
    int language = LANG_ENGLISH; // the player's, settled once the self-update step has run
    TransferSettings transfers;  // the player's cap and proxy, applied to every transfer
    // Config.ini, on its way since the endpoint was known; the run's first step reads it.
    std::shared_ptr<CRequiredDataPrefetch> requiredData;
    // What the start fetched (State.ini, the update files, Config.ini as it comes), for the run to go on
    // counting.
    std::shared_ptr<CFetchTally> fetched;
};

class StartupWindows {
public:
    virtual ~StartupWindows() = default;
    // startupDone: set to 1 once the self-update step has run; the loading dialog ends itself on it. The
    // dialog shows "Now loading..." until the server's own message comes.
    virtual void ShowLoading(const std::atomic<int>& startupDone) = 0;
    // The loading message of the server's start-up settings, fetched while the dialog shows.
    virtual void SetLoadingMessage(const QString& message) = 0;
    // Runs the main window modally; returns when it has closed.
    virtual void RunMainWindow(const StartupOutcome& outcome) = 0;
    // A start-up failure the player must learn about, in the launcher's message box: the code's words in
    // the player's language (LanguageIndex) and beneath them the cause; returns when it is answered.
    virtual void ShowStartupError(int code, const QString& cause, int language) = 0;
};

class CLauncherStartup {
public:
    static constexpr const char* kMutexName = "__QZ_DOR2_GLOBAL_LAUNCHER__";

    // modulePath: the running launcher file (its folder is the install folder).
    CLauncherStartup(const QString& modulePath, StartupWindows& windows);

    // Always false, as the application object's start-up returns; see the log for what happened.
    bool InitInstance(const QString& commandLine);
    // What the run did, for callers and tests.
    enum class Ending { SecondInstance, LockUnavailable, SelfUpdated, MainWindowClosed };
    Ending ending() const { return m_ending; }

private:
    void ReportLockUnavailable();

    QString m_modulePath;
    StartupWindows& m_windows;
    platform::NamedMutex m_mutex;
    Ending m_ending = Ending::SecondInstance;
    std::atomic<int> m_startupDone{0};
};
