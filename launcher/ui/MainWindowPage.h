#pragma once
// The launcher page in the main window: the browser host placed in the window's page area with the
// window's start address, the page's messages turned into the window's login flag, play token and message
// box, and the window's page calls (play, launcher events, reloads) handed to the page.

#include "browser/PageWindow.h"
#include "launcher/ui/PageClient.h"

#include <QPointer>

class CQZGlobalLauncherDlg;

namespace browser {
class BrowserHost;
}

class CMainWindowPage : public browser::PageWindow, public IPageClient {
public:
    // storageFolder: the browser profile's folder, empty for the default. The window keeps working when
    // the engine cannot start: it then has no page, and the page calls do nothing.
    explicit CMainWindowPage(CQZGlobalLauncherDlg& window, const QString& storageFolder = {});
    ~CMainWindowPage() override;
    CMainWindowPage(const CMainWindowPage&) = delete;
    CMainWindowPage& operator=(const CMainWindowPage&) = delete;

    bool HasPage() const;

    // browser::PageWindow
    std::atomic<int>& LoginFlag() override;
    void RefreshPlayButton() override;
    void PostPlayToken(const QString& token) override;
    void PostPageError(const QString& text) override;

    // IPageClient
    void RunLauncherLog(const QString& name, const QString& value) override;
    void RunPlayScript() override;
    void LoadAddress(const QString& address) override;

private:
    CQZGlobalLauncherDlg& m_window;
    QPointer<browser::BrowserHost> m_host;
};
