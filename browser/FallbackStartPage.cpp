#include "browser/FallbackStartPage.h"

#include "browser/ClientApp.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/HttpClient.h"

#include <QBuffer>
#include <QPointer>
#include <QThread>
#include <QWebEngineUrlRequestJob>

namespace browser {

FallbackStartPage::FallbackStartPage(QObject* parent, const QString& fallbackAddress)
    : QWebEngineUrlSchemeHandler(parent), m_fallbackAddress(fallbackAddress)
{
}

QByteArray FallbackStartPage::ContentTypeFor(const QString& path)
{
    if (path.size() < 2)
        return {};
    const QString name = path.mid(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return "text/html";
    const QString extension = name.mid(dot + 1);
    if (extension == QLatin1String("html"))
        return "text/html";
    if (extension == QLatin1String("png"))
        return "image/png";
    return {};
}

QUrl FallbackStartPage::Redirected(const QUrl& url) const
{
    if (m_fallbackAddress.isEmpty() || !url.toString().startsWith(m_fallbackAddress))
        return {};
    QUrl redirected(url);
    redirected.setScheme(QString::fromLatin1(ClientApp::kFallbackScheme));
    return redirected;
}

void FallbackStartPage::Interceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl redirected = m_owner.Redirected(info.requestUrl());
    if (!redirected.isEmpty())
        info.redirect(redirected);
}

void FallbackStartPage::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    const QByteArray type = ContentTypeFor(url.path());
    if (type.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString host =
        url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    const QString path =
        url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    // The HTTP client blocks; the page must not.
    QPointer<QWebEngineUrlRequestJob> pending(job);
    QThread* fetch = QThread::create([this, pending, host, path, type] {
        const TextResult result = FetchText(host, path, true);
        QMetaObject::invokeMethod(this, [pending, result, type, host, path] {
            if (!pending)
                return;
            if (result.result != 0) {
                LogWrite(QStringLiteral("Fallback start page %1%2 could not be fetched (%3)")
                             .arg(host, path)
                             .arg(result.result));
                pending->fail(QWebEngineUrlRequestJob::RequestFailed);
                return;
            }
            auto* body = new QBuffer(pending);
            body->setData(result.text.toUtf8());
            pending->reply(type, body);
        });
    });
    connect(fetch, &QThread::finished, fetch, &QObject::deleteLater);
    fetch->start();
}

} // namespace browser
