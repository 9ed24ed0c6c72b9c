#include "browser/ClientPage.h"

#include "launcher/base/LogFile.h"
#include "launcher/net/PublisherAuthority.h"

#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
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
    // The engine knows the system's authorities only. A publisher's page may carry a certificate of its own
    // authority (CA_FILE): such a certificate is taken when it leads to that authority and names the host,
    // the same check the launcher's own transfers make; anything else stays refused.
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        QList<QByteArray> chain;
        for (const QSslCertificate& certificate : error.certificateChain())
            chain.append(certificate.toDer());
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            error.isOverridable() && ChainLeadsToPublisherAuthority(chain, error.url().host())) {
            error.acceptCertificate();
            return;
        }
        LogWrite(QStringLiteral("secure connection to %1 failed: %2")
                     .arg(error.url().toString(), error.description()));
    });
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
