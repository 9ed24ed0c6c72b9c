/*
 * Builds and wires every browser view of the launcher around one shared profile and one PageTrust.
 * createView gives each view a ClientPage whose channel messages must pass the trust check in
 * onMessage before the bridge sees them. The first view from CreateMainView becomes the main
 * browser that the script and message operations target, while pop-ups are tracked through guarded
 * pointers that drop out as their windows close. LoadAddress sets the trusted launcher page and
 * reinstalls the app script before loading, so the page can talk only after it. Load failures,
 * downloads, storage quota, permission requests and the context menu are all decided here.
 */
#include "browser/ClientHandler.h"

#include "browser/ClientApp.h"
#include "browser/ClientPage.h"
#include "browser/ClientView.h"
#include "launcher/base/LogFile.h"
#include "platform/KnownFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>

namespace browser {

namespace {

// Engine network error codes, compared against the loading info's error code in ShowsErrorPage.
constexpr int kErrorAborted = -3;
constexpr int kErrorUnknownUrlScheme = -302;

// Default for Options::askSavePath: the dialog has no parent and no caption, and cancelling it
// returns an empty string, which onDownload treats as a cancelled download.
QString askWithDialog(const QString& proposed)
{
    return QFileDialog::getSaveFileName(nullptr, QString(), proposed);
}

} // namespace

// Members initialise in declaration order, so m_options already holds the moved options when
// m_bridge and m_trust read from it.
ClientHandler::ClientHandler(QWebEngineProfile* profile, PageWindow* window, Options options, QObject* parent)
    : QObject(parent), m_profile(profile), m_options(std::move(options)), m_bridge(window, m_options.opener),
      m_trust(m_options.servedAs)
{
    // Defaults fill only the hooks the caller left empty; createView hands m_options.opener to
    // every page it makes.
    if (!m_options.opener)
        m_options.opener = &QDesktopServices::openUrl;
    if (!m_options.askSavePath)
        m_options.askSavePath = &askWithDialog;
    // If the documents folder is also empty, onDownload proposes the bare suggested file name.
    if (m_options.downloadFolder.isEmpty())
        m_options.downloadFolder = platform::knownFolderPath(platform::KnownFolder::Documents);
    // Downloads from every page of this profile, pop-ups included, end in onDownload.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &ClientHandler::onDownload);
    // No launcher page yet: no document gets the app object.
    ClientApp::InstallAppScript(m_profile, {});
}

// Every call makes a new view, but only the first becomes m_main; m_main is a QPointer, so once
// the main view is destroyed the next call makes a new main browser. Only the main page's title is
// forwarded through titleChanged.
ClientView* ClientHandler::CreateMainView(QWidget* parent)
{
    ClientView* view = createView(parent);
    if (!m_main) {
        m_main = view;
        connect(view->page(), &QWebEnginePage::titleChanged, this, &ClientHandler::titleChanged);
    }
    return view;
}

// A pop-up has no parent, so it is a top-level window that deletes itself when closed, whether by
// the player or by the page asking to close its window.
ClientView* ClientHandler::CreatePopup()
{
    ClientView* view = createView(nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose, true);
    view->resize(1024, 720);
    connect(view->page(), &QWebEnginePage::titleChanged, view, &QWidget::setWindowTitle);
    connect(view->page(), &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    m_popups.append(view);
    // The QPointer may already be cleared when destroyed fires, so null entries are dropped along
    // with the matching one.
    connect(view, &QObject::destroyed, this, [this, view] {
        m_popups.removeIf(
            [view](const QPointer<ClientView>& popup) { return !popup || popup.data() == view; });
    });
    view->show();
    return view;
}

// Returns only the pop-ups still alive, skipping entries whose guarded pointer has been cleared.
QList<ClientView*> ClientHandler::Popups() const
{
    QList<ClientView*> popups;
    for (const QPointer<ClientView>& popup : m_popups) {
        if (popup)
            popups.append(popup);
    }
    return popups;
}

ClientView* ClientHandler::createView(QWidget* parent)
{
    // The view is the page's parent, so the page goes when the view does; every page shares the
    // one profile and the one PageTrust.
    auto* view = new ClientView(this, parent);
    auto* page = new ClientPage(m_profile, m_options.opener, view, &m_trust);
    view->setPage(page);
    // The page is captured so onMessage can check the sender's current address against the trust.
    connect(
        page->app(), &ClientAppExtensionHandler::messageReceived, this,
        [this, page](const QString& name, const PageList& arguments) { onMessage(page, name, arguments); });
    connect(page->app(), &ClientAppExtensionHandler::focusedNodeChanged, this,
            [this](bool editable) { m_focusOnEditableField = editable; });
    // A new document starts with nothing focused.
    connect(page, &QWebEnginePage::loadStarted, this, [this] { m_focusOnEditableField = false; });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, page](const QWebEngineLoadingInfo& info) { onLoadingChanged(page, info); });
    // A request of exactly kMaxStorageQuota bytes is accepted, one byte more is rejected.
    connect(page, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) {
        if (QuotaGranted(request.requestedSize()))
            request.accept();
        else
            request.reject();
    });
    // Only geolocation for a trusted origin is granted; every other feature, and geolocation for
    // any other origin, is denied.
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                const bool grant = feature == QWebEnginePage::Geolocation && m_trust.Trusts(origin);
                page->setFeaturePermission(origin, feature,
                                           grant ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
            });
    return view;
}

void ClientHandler::onMessage(ClientPage* page, const QString& name, const PageList& arguments)
{
    // The page script gives other origins no app object; a page that talks to the channel directly is
    // refused here. Messages come from main frames only, so the page's address is the sender's.
    if (!m_trust.Trusts(page->url())) {
        m_trust.NoteRefused(page->url());
        return;
    }
    // False from the bridge means the name is unknown; only its first 64 characters are logged.
    if (!m_bridge.OnPageMessage(name, arguments))
        LogWrite(QStringLiteral("Page message \"%1\" is not one the launcher knows").arg(name.left(64)));
}

// Runs in the main page only; pop-ups never get it.
void ClientHandler::RunPlayScript()
{
    if (m_main)
        m_main->page()->runJavaScript(QStringLiteral("play();"));
}

void ClientHandler::RunLauncherLog(const QString& event, const QString& value)
{
    if (m_main)
        m_main->page()->runJavaScript(LauncherLogScript(event, value));
}

// With no main browser nothing changes, not even the trust. The trust and app script are updated
// before the load, so the new document already gets the app object for its origin.
void ClientHandler::LoadAddress(const QString& address)
{
    if (!m_main)
        return;
    const QUrl url(address);
    m_trust.SetLauncherPage(url);
    ClientApp::InstallAppScript(m_profile, m_trust.TrustedAddresses());
    m_main->load(url);
}

// The list is encoded to JSON here, and the signal reaches the page through its web channel.
void ClientHandler::SendPageMessage(const QString& name, const PageList& arguments)
{
    if (m_main)
        emit static_cast<ClientPage*>(m_main->page())->app()->pageMessage(name, EncodePageList(arguments));
}

// The engine's text is HTML-escaped before it goes into the page; for example "a<b" with code 7
// reads "a&lt;b (7)".
QString ClientHandler::ErrorPageHtml(const QString& errorText, int errorCode)
{
    return QStringLiteral("<html><body bgcolor=\"white\"><h2> Failed to load the browser.Please restart the "
                          "launcher. with error %1 (%2) </h2></body></html>")
        .arg(errorText.toHtmlEscaped())
        .arg(errorCode);
}

// Aborted loads never show the error page; an unknown-scheme failure is skipped only for an
// external scheme, which acceptNavigationRequest has already handed to the opener. Every other
// failure returns true.
bool ClientHandler::ShowsErrorPage(int errorCode, const QUrl& failedUrl)
{
    if (errorCode == kErrorAborted)
        return false;
    return !(errorCode == kErrorUnknownUrlScheme && ClientPage::IsExternalScheme(failedUrl));
}

void ClientHandler::onLoadingChanged(ClientPage* page, const QWebEngineLoadingInfo& info)
{
    // A successful main-page load is logged without query or user info; successes in pop-ups are
    // ignored.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && m_main && page == m_main->page()) {
        LogWrite(QStringLiteral("The launcher page is shown: %1")
                     .arg(info.url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // An HTTP error status comes with the server's own page, which stays.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
        info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain)
        return;
    if (!ShowsErrorPage(info.errorCode(), info.url()))
        return;
    LogWrite(
        QStringLiteral("The page %1 did not load: %2 (%3)")
            .arg(info.url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), info.errorString())
            .arg(info.errorCode()));
    // The failed address is the HTML's base URL, so the error page stands at the address that
    // failed.
    page->setHtml(ErrorPageHtml(info.errorString(), info.errorCode()), info.url());
}

// The folder is joined to the suggested name only when it exists or can be created; for example
// "/home/p/Documents" and "a.zip" propose "/home/p/Documents/a.zip". Otherwise the bare suggested
// name is proposed.
void ClientHandler::onDownload(QWebEngineDownloadRequest* download)
{
    QString proposed = download->suggestedFileName();
    if (!m_options.downloadFolder.isEmpty() && QDir().mkpath(m_options.downloadFolder))
        proposed = m_options.downloadFolder + QLatin1Char('/') + download->suggestedFileName();
    const QString chosen = m_options.askSavePath(proposed);
    // An empty answer from askSavePath cancels the download.
    if (chosen.isEmpty()) {
        download->cancel();
        return;
    }
    // The chosen path is split into the directory and file name that the download request takes
    // separately.
    const QFileInfo target(chosen);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    // Only a completed download updates LastDownloadPath; a cancelled or interrupted one leaves
    // the earlier path.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] {
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            m_lastDownloadPath = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
    });
    // Accepted only after the target directory and name are set.
    download->accept();
}

bool ClientHandler::devToolsAvailable()
{
    // The engine serves its developer tools only with a debugging port, which the launcher never sets.
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_REMOTE_DEBUGGING");
}

// The developer-tools item goes only on a plain page menu, with no link, selection, media or
// editable field under the pointer; every other menu stays the engine's standard one.
QMenu* ClientHandler::BuildContextMenu(ClientView* view)
{
    QMenu* menu = view->createStandardContextMenu();
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    const bool pageMenu = request && request->linkUrl().isEmpty() && request->selectedText().isEmpty() &&
                          request->mediaType() == QWebEngineContextMenuRequest::MediaTypeNone &&
                          !request->isContentEditable();
    if (!pageMenu)
        return menu;
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction* devTools = menu->addAction(QString::fromUtf8(kDevToolsLabel));
    // Disabled without a debugging port, or while the page already has a tools page.
    devTools->setEnabled(devToolsAvailable() && !view->page()->devToolsPage());
    // The guarded pointer covers the view closing while the menu is still open.
    connect(devTools, &QAction::triggered, this, [this, view = QPointer<ClientView>(view)] {
        if (view)
            openDevTools(view);
    });
    return menu;
}

// The tools open in a new pop-up whose page becomes the inspected page's tools page; a second
// request while one exists does nothing.
void ClientHandler::openDevTools(ClientView* view)
{
    if (view->page()->devToolsPage())
        return;
    ClientView* tools = CreatePopup();
    view->page()->setDevToolsPage(tools->page());
}

} // namespace browser
