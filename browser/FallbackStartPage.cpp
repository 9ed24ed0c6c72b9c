/*
 * Serves the fallback start page by moving requests under the fallback address onto a custom
 * scheme, fetching them with the launcher's blocking HTTP client on a thread each, and replying
 * with the bytes. The Interceptor rewrites matching URLs to kFallbackScheme; requestStarted turns
 * them back into the original address and starts a Fetch; finish runs on this object's thread and
 * either replies or hands the request back to the engine. m_handedBack marks handed-back addresses
 * so the interceptor lets each through once instead of redirecting it again.
 */
#include "browser/FallbackStartPage.h"

#include "browser/ClientApp.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/HttpClient.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <algorithm>
#include <thread>

namespace browser {

// One fetch on its own thread: the HTTP client blocks, the page must not.
struct FallbackStartPage::Fetch {
    // Guarded, since the engine may delete the job before the fetch ends.
    QPointer<QWebEngineUrlRequestJob> job;
    QUrl address;
    QByteArray type;
    std::thread thread;
};

FallbackStartPage::FallbackStartPage(QObject* parent, const QString& fallbackAddress)
    : QWebEngineUrlSchemeHandler(parent), m_fallbackAddress(fallbackAddress),
      m_fallbackScheme(QUrl(fallbackAddress).scheme())
{
}

FallbackStartPage::~FallbackStartPage()
{
    // A fetch's thread calls back into this object: it must be gone before the object is.
    m_stopping = true;
    for (const std::unique_ptr<Fetch>& fetch : m_fetches)
        fetch->thread.join();
}

// Only the part after the leading slash counts; for example "/start" gives text/html, "/logo.png"
// image/png, "/app.css" and "/" give an empty type.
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
    // An empty result means no redirect: there is no fallback address, the URL does not start with
    // it as text, or its path has no served type.
    if (m_fallbackAddress.isEmpty() || !url.toString().startsWith(m_fallbackAddress) ||
        ContentTypeFor(url.path()).isEmpty())
        return {};
    QUrl redirected(url);
    redirected.setScheme(QString::fromLatin1(ClientApp::kFallbackScheme));
    return redirected;
}

QUrl FallbackStartPage::original(const QUrl& redirected) const
{
    QUrl address(redirected);
    // Only the scheme changes back; host, path and query are kept.
    address.setScheme(m_fallbackScheme);
    return address;
}

void FallbackStartPage::Interceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // remove is true only when the address was there, so a handed-back address passes unredirected
    // once and a later request for it is redirected again.
    if (m_owner.m_handedBack.remove(info.requestUrl()))
        return;
    const QUrl redirected = m_owner.Redirected(info.requestUrl());
    if (!redirected.isEmpty())
        info.redirect(redirected);
}

void FallbackStartPage::handBack(QWebEngineUrlRequestJob* job, const QUrl& address)
{
    m_handedBack.insert(address);
    // Marked before redirecting, so the interceptor finds it when the engine requests the address
    // again.
    job->redirect(address);
}

void FallbackStartPage::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    auto fetch = std::make_unique<Fetch>();
    fetch->job = job;
    fetch->address = original(url);
    fetch->type = ContentTypeFor(url.path());
    // A page under the custom scheme asks for its other files (style sheets, scripts) there too.
    if (fetch->type.isEmpty()) {
        handBack(job, fetch->address);
        return;
    }
    // The port is added only when set, for example "host:8080".
    const QString host =
        url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    // The request path keeps its query, fully encoded, without the fragment.
    const QString path =
        url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    Fetch* running = fetch.get();
    // The thread only fetches; finish is queued back to this object's thread, where m_fetches is
    // touched.
    fetch->thread = std::thread([this, running, host, path] {
        const BytesResult result = FetchBytes(host, path, [this] { return m_stopping.load(); });
        QMetaObject::invokeMethod(
            this, [this, running, result] { finish(running, result); }, Qt::QueuedConnection);
    });
    m_fetches.push_back(std::move(fetch));
}

void FallbackStartPage::finish(Fetch* fetch, const BytesResult& result)
{
    const auto found = std::find_if(m_fetches.begin(), m_fetches.end(),
                                    [fetch](const std::unique_ptr<Fetch>& f) { return f.get() == fetch; });
    if (found == m_fetches.end())
        return;
    const std::unique_ptr<Fetch> done = std::move(*found);
    m_fetches.erase(found);
    // The thread has already queued finish, so the join returns promptly.
    done->thread.join();
    // The engine may have given up the request meanwhile (the page went elsewhere).
    if (!done->job)
        return;
    // A transport error or any status outside 200 to 299 falls back; the log shows the transport
    // code when nonzero, otherwise the HTTP status.
    if (result.result != 0 || result.status < 200 || result.status > 299) {
        LogWrite(QStringLiteral("Fallback start page %1 could not be fetched (%2); the browser loads it")
                     .arg(done->address.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                     .arg(result.result != 0 ? result.result : static_cast<int>(result.status)));
        handBack(done->job, done->address);
        return;
    }
    // The buffer is a child of the job, so it is freed with the job.
    auto* body = new QBuffer(done->job);
    body->setData(result.bytes);
    done->job->reply(done->type, body);
}

} // namespace browser
