#include "browser/ClientPage.h"

#include "launcher/base/LogFile.h"

#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace browser {

ClientPage::ClientPage(QWebEngineProfile* profile, ExternalOpener externalOpener, QObject* parent)
    : QWebEnginePage(profile, parent), m_app(new ClientAppExtensionHandler(this)),
      m_channel(new QWebChannel(this)), m_externalOpener(std::move(externalOpener))
{
    m_channel->registerObject(QStringLiteral("launcher"), m_app);
    setWebChannel(m_channel, QWebEngineScript::MainWorld);
    // The handler shows its own error page.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
}

bool ClientPage::IsExternalScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("spotify");
}

bool ClientPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (IsExternalScheme(url)) {
        if (!m_externalOpener(url))
            LogWrite(QStringLiteral("No program on this system opens %1: addresses").arg(url.scheme()));
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

} // namespace browser
