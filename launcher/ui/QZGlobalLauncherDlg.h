#pragma once
// The launcher's main window: the page area, the PLAY button, the progress of the running job and a row
// of small controls in place of a title bar. It is the action manager's host: it runs one step per tick
// of its one-shot step timer (timer 10), shows the worker's progress and errors, and closes the run.

#include "launcher/action/ActionHost.h"
#include "launcher/action/ActionManager.h"
#include "launcher/action/JobDisplay.h"
#include "launcher/net/TimeCheck.h"
#include "launcher/ui/BlockingCall.h"
#include "launcher/ui/GameButton.h"
#include "launcher/ui/SkinDialog.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/SkinProgress.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class IPageClient;
class QLabel;
namespace platform {
class TaskbarProgress;
}

// What the application object hands over before the run.
struct LauncherWindowSetup {
    bool uninstallMode = false;
    QString launcherDomain;
    QString subDomain;
    QString startAddress;
};

// What drives the window. The program uses the defaults; tests put doubles in.
struct LauncherWindowEngine {
    WorkItemFactory workItems;
    CJobDisplay::Clock clock;
    int stepIntervalMs = 1000;
    // (parent or null, kind, text, application window) → MSGBOX_YES or MSGBOX_NO.
    std::function<int(QWidget*, int, const QString&, bool)> messageBox;
    // Runs the game options dialog; true when it saved a change. Empty: the options icon does nothing.
    std::function<bool(QWidget*)> optionsDialog;
};

class CQZGlobalLauncherDlg : public CSkinDialog, public IActionHost {
public:
    enum ControlId {
        IDC_PLAY = 1010,
        IDC_PERCENT = 1011,
        IDC_STATUS = 1012,
        IDC_REMAINING = 1014,
        IDC_CAPTION = 1015,
        IDC_OPTIONS = 1038,
        IDC_MINIMIZE = 1039,
        IDC_VERSION = 1044,
        IDC_REGION = 1045,
        IDC_TITLE = 1059,
        IDC_CLOSE = 1060,
        IDC_PROGRESS = 1062,
        IDC_PAGE = 1065,
    };
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 572;

    CQZGlobalLauncherDlg(const LauncherWindowSetup& setup, LauncherWindowEngine engine = {},
                         QWidget* parent = nullptr);
    ~CQZGlobalLauncherDlg() override;

    CActionManager& Manager() { return *m_manager; }
    // Given by the application object when the desktop has a taskbar progress service.
    void SetTaskbar(platform::TaskbarProgress* taskbar) { m_taskbar = taskbar; }

    // The embedded page: its widget goes into PageArea(); its client receives page events and calls.
    QWidget* PageArea() const { return m_pageArea; }
    void SetPageClient(IPageClient* client) { m_page = client; }
    // Written by the page bridge when the page reports the login (on any thread); then RefreshPlayButton().
    std::atomic<int>& LoginFlag() { return m_loginFlag; }
    void SetLoginFlag(int loggedIn) { m_loginFlag = loggedIn; }
    // The play token the page answered with: stored, then the game starts; ignored unless PLAY is enabled
    // (the game ready and a player logged in).
    void OnPlayToken(const QString& token);
    QString GetPlayToken() const { return m_playToken; }
    // May be called from any thread.
    void RefreshPlayButton();
    void StartGame();
    QString CurrentStartAddress() const { return m_startAddress; }
    bool IsBusy() const { return m_busy != 0; }

    // IActionHost
    void SetDisplayMode(int mode) override;
    int ShowMessageBox(int kind, const QString& text, bool applicationWindow) override;
    void ArmStepTimer() override;
    void EndModalRun(int result) override;
    void SendPageEvent(const QString& event, const QString& value) override;
    void StopTimeCheck() override;
    bool IsUninstallMode() const override { return m_setup.uninstallMode; }
    QString LauncherDomain() const override { return m_setup.launcherDomain; }
    QString SubDomain() const override { return m_setup.subDomain; }
    void SendJobEvent(const JobEvent& event) override;
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override;

    // One job event, on the window's thread.
    void HandleJobEvent(const JobEvent& event);
    void OnPlayClicked();
    void OnOptionsClicked();
    void OnCloseClicked();

    void setVisible(bool visible) override;
    // The modal run. The window may stay hidden for the whole run, which QDialog's own run does not
    // allow for: it only ends a run by hiding a shown window.
    int exec() override;
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Layout();
    CSkinLabel* AddLabel(const QRect& place, int background, bool bold, int size, const QColor& color);
    void ApplyRegion();
    void ShowPercent(int percent);
    void ShowFirstTime();
    void ReapplyLanguage();
    void LoadPlayStrip(int mode);
    bool AskToClose();
    void StartTimeCheck();

    LauncherWindowSetup m_setup;
    LauncherWindowEngine m_engine;
    QString m_startAddress;
    QString m_playToken;
    int m_shownFlag = 0;
    int m_firstShowDone = 0;
    int m_busy = 0;
    std::atomic<int> m_loginFlag{0};
    int m_taskbarPercent = -1;

    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    CSkinLabel* m_region = nullptr;
    CSkinPicture* m_options = nullptr;
    CSkinPicture* m_minimize = nullptr;
    CSkinPicture* m_close = nullptr;
    QWidget* m_pageArea = nullptr;
    CSkinLabel* m_percent = nullptr;
    CSkinLabel* m_status = nullptr;
    CSkinLabel* m_caption = nullptr;
    CSkinLabel* m_remaining = nullptr;
    QWidget* m_progressHost = nullptr;
    CSkinProgress* m_progress = nullptr;
    CGameButton* m_play = nullptr;

    platform::TaskbarProgress* m_taskbar = nullptr;
    IPageClient* m_page = nullptr;
    QEventLoop* m_modalLoop = nullptr;
    QTimer m_stepTimer;
    CBlockingCall m_workCall;
    std::unique_ptr<CActionManager> m_manager;
    std::unique_ptr<CJobDisplay> m_display;
    int m_sessionKey = 0;
    std::unique_ptr<CTimeCheck> m_timeCheck; // from the start of the modal run on
};
