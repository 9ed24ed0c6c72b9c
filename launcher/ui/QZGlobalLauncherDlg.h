#pragma once
// The launcher's main window: the page area, the PLAY button, the progress of the running job and a row
// of small controls in place of a title bar. It is a view of the run (CLauncherRun): it shows the run's
// display mode, progress, boxes and questions, and hands the run what the player does.

#include "launcher/action/RunView.h"
#include "launcher/ui/GameButton.h"
#include "launcher/ui/SkinDialog.h"
#include "launcher/ui/SkinLabel.h"
#include "launcher/ui/SkinPicture.h"
#include "launcher/ui/SkinProgress.h"

#include <QEventLoop>
#include <atomic>
#include <functional>
#include <optional>

class CLauncherRun;
class IPageClient;
class QLabel;
namespace platform {
class TaskbarProgress;
}

// What the window is given besides its run. The program uses the defaults; tests put doubles in.
struct LauncherWindowSetup {
    QString startAddress;
    // (parent or null, kind, text, application window) → MSGBOX_YES or MSGBOX_NO.
    std::function<int(QWidget*, int, const QString&, bool)> messageBox;
    // Runs the game options dialog; true when it saved a change (the run's language among them: the window
    // then shows its words anew). Empty: the options icon does nothing.
    std::function<bool(QWidget*)> optionsDialog;
};

class CQZGlobalLauncherDlg : public CSkinDialog, public IRunView {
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

    // The window shows the run until it goes away.
    CQZGlobalLauncherDlg(CLauncherRun& run, LauncherWindowSetup setup = {}, QWidget* parent = nullptr);
    ~CQZGlobalLauncherDlg() override;

    // Given by the application object when the desktop has a taskbar progress service.
    void SetTaskbar(platform::TaskbarProgress* taskbar) { m_taskbar = taskbar; }

    // The embedded page: its widget goes into PageArea(); its client receives page events and calls.
    QWidget* PageArea() const { return m_pageArea; }
    void SetPageClient(IPageClient* client) { m_page = client; }
    // Written by the page bridge when the page reports the login (on any thread); then RefreshPlayButton().
    std::atomic<int>& LoginFlag() { return m_loginFlag; }
    void SetLoginFlag(int loggedIn) { m_loginFlag = loggedIn; }
    // The play token the page answered with goes to the run's play flow; ignored unless PLAY is enabled
    // (the game ready and a player logged in).
    void OnPlayToken(const QString& token);
    // May be called from any thread.
    void RefreshPlayButton();
    QString CurrentStartAddress() const { return m_startAddress; }
    bool IsBusy() const { return m_busy != 0; }

    // IRunView
    void SetDisplayMode(int mode) override;
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override;
    int ShowMessageBox(int kind, const Message& message, bool applicationWindow) override;
    void SendPageEvent(const QString& event, const QString& value) override;
    void EndRun(int result) override;
    void OnPlayClicked();
    // PAUSE holds the running download or patch, RESUME lets it go on.
    void OnPauseClicked();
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
    // The run's language, which the options dialog may have changed since the words were last shown.
    int Language() const;
    void Layout();
    CSkinLabel* AddLabel(const QRect& place, int background, bool bold, int size, const QColor& color);
    void NameControls();
    void ApplyRegion();
    void ShowPercent(int percent);
    void ShowFirstTime();
    void ReapplyLanguage();
    void LoadPlayStrip(int mode);
    // While a download or a patch runs the button is PAUSE or RESUME, named after the job it holds.
    void ShowPauseLook(int mode);
    bool IsPausable() const;
    void ShowStatus();
    bool AskToClose();

    CLauncherRun& m_run;
    LauncherWindowSetup m_setup;
    QString m_startAddress;
    int m_shownFlag = 0;
    int m_firstShowDone = 0;
    int m_busy = 0;
    std::atomic<int> m_loginFlag{0};
    int m_taskbarPercent = -1;
    // The display mode of the job the action button holds; 0 while it is no PAUSE.
    int m_pauseMode = 0;
    // The running job's last figures, shown again when it is held or let go between its events.
    bool m_jobShown = false;
    uint64_t m_jobDone = 0;
    uint64_t m_jobTotal = 0;
    std::optional<uint64_t> m_jobSpeed;
    std::optional<uint64_t> m_jobRemaining;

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
};
