#pragma once
// The client of the launcher's one browser and of every pop-up its page opens: keeps track of the main
// browser, hands the page's messages to the bridge, runs the launcher's scripts in the page, and fixes how
// the browser behaves towards the player.

#include "browser/PageBridge.h"
#include "browser/PageTrust.h"
#include "browser/PageValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QMenu;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWidget;

namespace browser {

class ClientPage;
class ClientView;
class PageWindow;

class ClientHandler : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Opens addresses outside the launcher (system web browser, other programs); default: the desktop's.
        std::function<bool(const QUrl&)> opener;
        // Asks the player where to save a download, starting from the proposed path; empty: cancelled.
        // Default: a save dialog.
        std::function<QString(const QString&)> askSavePath;
        // Where downloads are proposed; default: the documents folder.
        QString downloadFolder;
        // The address the engine really loads for one the launcher loads (see PageTrust); empty: itself.
        PageTrust::ServedAs servedAs;
    };

    static constexpr qint64 kMaxStorageQuota = 20971520;
    static constexpr const char* kDevToolsLabel = "&Show DevTools";

    ClientHandler(QWebEngineProfile* profile, PageWindow* window, Options options, QObject* parent = nullptr);

    // The first browser created with this handler is the main browser.
    ClientView* CreateMainView(QWidget* parent);
    // A new pop-up: its own top-level window; it never replaces the main browser.
    ClientView* CreatePopup();

    ClientView* MainView() const { return m_main; }
    QList<ClientView*> Popups() const;

    // The launcher's operations on the page; all do nothing without a main browser.
    void RunPlayScript();
    void RunLauncherLog(const QString& event, const QString& value);
    // The address becomes the launcher page: its origin alone talks to the launcher from then on.
    void LoadAddress(const QString& address);
    // To the callback the page registered for name.
    void SendPageMessage(const QString& name, const PageList& arguments);

    void SetWindow(PageWindow* window) { m_bridge.SetWindow(window); }
    bool FocusOnEditableField() const { return m_focusOnEditableField; }
    QString LastDownloadPath() const { return m_lastDownloadPath; }

    // The page's context menu, with the developer-tools item on page and frame menus.
    QMenu* BuildContextMenu(ClientView* view);

    static bool QuotaGranted(qint64 requestedBytes) { return requestedBytes <= kMaxStorageQuota; }
    static QString ErrorPageHtml(const QString& errorText, int errorCode);
    // Whether a failed load is replaced by the error page.
    static bool ShowsErrorPage(int errorCode, const QUrl& failedUrl);

signals:
    // The main browser's page title, for the window that holds it.
    void titleChanged(const QString& title);

private:
    ClientView* createView(QWidget* parent);
    void onMessage(ClientPage* page, const QString& name, const PageList& arguments);
    void onLoadingChanged(ClientPage* page, const QWebEngineLoadingInfo& info);
    void onDownload(QWebEngineDownloadRequest* download);
    void openDevTools(ClientView* view);
    static bool devToolsAvailable();

    QWebEngineProfile* m_profile;
    Options m_options;
    PageBridge m_bridge;
    QPointer<ClientView> m_main;
    QList<QPointer<ClientView>> m_popups;
    PageTrust m_trust;
    bool m_focusOnEditableField = false;
    QString m_lastDownloadPath;
};

} // namespace browser
