/*
 * Fills the page area with the web engine when its sub-process program exists. The constructor
 * creates the profile, an optional fallback scheme handler, the ClientHandler and its main view,
 * in that order, and then loads the start address. When the program is missing, it logs and
 * returns with every pointer null. The destructor deletes the view and handler, and the profile, a
 * QObject child, is deleted afterwards by the base destructor.
 */
#include "browser/BrowserHost.h"

#include "browser/ClientApp.h"
#include "browser/ClientHandler.h"
#include "browser/ClientView.h"
#include "browser/FallbackStartPage.h"
#include "launcher/base/LogFile.h"
#include "platform/KnownFolders.h"

#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace browser {

BrowserHost::BrowserHost(QWidget* parent, PageWindow* window, const BrowserHostOptions& options)
    : QWidget(parent)
{
    ClientApp::LogEngineSetup();
    // Returning here leaves m_client null, so engineStarted() reports false and resizeEvent skips
    // the view.
    if (!ClientApp::EngineAvailable()) {
        LogWrite(QStringLiteral("The browser engine's sub-process program is missing; no page is shown"));
        LogWrite(QStringLiteral("bReturn is %1").arg(0));
        return;
    }
    const QString storage = options.storageFolder.isEmpty()
                                ? platform::knownFolderPath(platform::KnownFolder::LocalAppData) +
                                      QStringLiteral("/VessariaOnline")
                                : options.storageFolder;
    m_profile = ClientApp::CreateProfile(this, storage);
    // The scheme handler and interceptor go on the profile before the handler exists, so the very
    // first load already passes through them.
    if (!options.fallbackAddress.isEmpty()) {
        m_fallback = new FallbackStartPage(this, options.fallbackAddress);
        m_profile->installUrlSchemeHandler(ClientApp::kFallbackScheme, m_fallback);
        m_profile->setUrlRequestInterceptor(m_fallback->interceptor());
    }
    ClientHandler::Options client;
    if (m_fallback)
        client.servedAs = [fallback = m_fallback](const QUrl& url) { return fallback->Redirected(url); };
    m_client = new ClientHandler(m_profile, window, std::move(client), this);
    m_view = m_client->CreateMainView(this);
    // The view fills the widget from the start, and resizeEvent keeps it that way.
    m_view->setGeometry(rect());
    connect(m_client, &ClientHandler::titleChanged, this, &QWidget::setWindowTitle);
    m_client->LoadAddress(options.startAddress);
    LogWrite(QStringLiteral("bReturn is %1").arg(1));
}

BrowserHost::~BrowserHost()
{
    // The pages must go before the profile they belong to.
    delete m_view;
    // The view and handler are deleted in the destructor body, which runs before QWidget's
    // destructor deletes the child profile.
    delete m_client;
}

QString BrowserHost::WithLanguage(const QString& address, int language)
{
    switch (language) {
    case 1:
        return address + QStringLiteral("?lang=EN");
    case 2:
        return address + QStringLiteral("?lang=FR");
    case 3:
        return address + QStringLiteral("?lang=DE");
    default:
        return address;
    }
}

void BrowserHost::keyPressEvent(QKeyEvent* event)
{
    // Accepting the event stops it propagating to the parent window.
    event->accept();
}

void BrowserHost::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

void BrowserHost::resizeEvent(QResizeEvent* event)
{
    if (m_view)
        m_view->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace browser
