#include "launcher/ui/MainWindowPage.h"

#include "browser/BrowserHost.h"
#include "browser/ClientHandler.h"
#include "browser/ClientView.h"
#include "launcher/base/MessageTable.h"
#include "launcher/ui/QZGlobalLauncherDlg.h"

#include <QMetaObject>

CMainWindowPage::CMainWindowPage(CQZGlobalLauncherDlg& window, const QString& storageFolder)
    : m_window(window)
{
    browser::BrowserHostOptions options;
    options.startAddress = window.CurrentStartAddress();
    // The page the window starts with when the server names none is fetched by the launcher itself.
    options.fallbackAddress = QStringLiteral(VS_TEST_START_PAGE);
    options.storageFolder = storageFolder;
    QWidget* area = window.PageArea();
    m_host = new browser::BrowserHost(area, this, options);
    m_host->setGeometry(area->rect());
    window.SetPageClient(this);
}

CMainWindowPage::~CMainWindowPage()
{
    m_window.SetPageClient(nullptr);
    // The browser reports to this object: it goes first.
    delete m_host;
}

bool CMainWindowPage::HasPage() const
{
    return m_host && m_host->engineStarted();
}

std::atomic<int>& CMainWindowPage::LoginFlag()
{
    return m_window.LoginFlag();
}

void CMainWindowPage::RefreshPlayButton()
{
    m_window.RefreshPlayButton();
}

void CMainWindowPage::PostPlayToken(const QString& token)
{
    // Through the window's queue: the game start (and the boxes it may show) never runs inside the
    // page's message.
    CQZGlobalLauncherDlg* window = &m_window;
    QMetaObject::invokeMethod(
        window, [window, token] { window->OnPlayToken(token); }, Qt::QueuedConnection);
}

void CMainWindowPage::PostPageError(const QString& text)
{
    CQZGlobalLauncherDlg* window = &m_window;
    QMetaObject::invokeMethod(
        window, [window, text] { window->ShowMessageBox(MSGBOX_INFO, Message::Verbatim(text), false); },
        Qt::QueuedConnection);
}

void CMainWindowPage::RunLauncherLog(const QString& name, const QString& value)
{
    if (HasPage())
        m_host->client()->RunLauncherLog(name, value);
}

void CMainWindowPage::RunPlayScript()
{
    if (HasPage())
        m_host->client()->RunPlayScript();
}

void CMainWindowPage::LoadAddress(const QString& address)
{
    if (HasPage())
        m_host->client()->LoadAddress(address);
}
