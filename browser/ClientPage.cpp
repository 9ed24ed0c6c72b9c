#include "browser/ClientPage.h"

#include "browser/ClientApp.h"
#include "browser/PageTrust.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/PublisherAuthority.h"

#include <QSet>
#include <QSslCertificate>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace browser {

ClientPage::ClientPage(QWebEngineProfile* profile, ExternalOpener externalOpener, QObject* parent,
                       PageTrust* trust)
    : QWebEnginePage(profile, parent), m_app(new ClientAppExtensionHandler(this)),
      m_channel(new QWebChannel(this)), m_externalOpener(std::move(externalOpener)), m_trust(trust)
{
    m_channel->registerObject(QStringLiteral("launcher"), m_app);
    setWebChannel(m_channel, QWebEngineScript::MainWorld);
    // The handler shows its own error page.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // An address of a scheme the engine does not load would go to the desktop's handler for it once
    // acceptNavigationRequest agrees. Let every such address reach it (clicked or not): it is the one
    // place that decides, and logs what it refuses.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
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

bool ClientPage::IsEngineScheme(const QUrl& url)
{
    static const QSet<QString> schemes{
        QStringLiteral("http"), QStringLiteral("https"),    QStringLiteral("about"),
        QStringLiteral("data"), QStringLiteral("blob"),     QStringLiteral("file"),
        QStringLiteral("qrc"),  QStringLiteral("devtools"), QString::fromLatin1(ClientApp::kFallbackScheme),
    };
    return schemes.contains(url.scheme().toLower());
}

bool ClientPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (IsExternalScheme(url)) {
        if (!m_externalOpener(url))
            LogWrite(QStringLiteral("No program on this system opens %1: addresses").arg(url.scheme()));
        return false;
    }
    if (!IsEngineScheme(url)) {
        // Only the scheme: the rest of the address may be anything the page made up.
        LogWrite(QStringLiteral("A %1: address is not handed to another program: only spotify: addresses are")
                     .arg(url.scheme().left(32)));
        return false;
    }
    // A document without an origin of its own (about:blank) takes its opener's, which decides.
    if (m_trust != nullptr && !PageTrust::OriginOf(url).isEmpty() && !m_trust->Trusts(url))
        m_trust->NoteRefused(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

} // namespace browser
