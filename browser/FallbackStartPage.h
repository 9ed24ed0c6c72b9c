#pragma once
// The fallback start page (used when the publisher names no page address) is fetched by the launcher's
// own HTTP client, not by the engine: requests for its pages and PNG images are redirected to a custom
// scheme that the launcher answers, byte for byte. What the launcher does not answer (another kind of
// file, a fetch that fails) goes back to the engine, which loads the address itself.

#include <QByteArray>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <list>
#include <memory>

struct BytesResult;

namespace browser {

class FallbackStartPage : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    FallbackStartPage(QObject* parent, const QString& fallbackAddress);
    // Ends the fetches still running and waits for their threads (a second at most).
    ~FallbackStartPage() override;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The content type answered for a path, or empty when the path is not answered.
    static QByteArray ContentTypeFor(const QString& path);
    // The custom-scheme address of an address under the fallback page that the launcher answers, or an
    // empty address.
    QUrl Redirected(const QUrl& url) const;

    QWebEngineUrlRequestInterceptor* interceptor() { return &m_interceptor; }

private:
    class Interceptor : public QWebEngineUrlRequestInterceptor {
    public:
        explicit Interceptor(FallbackStartPage& owner) : m_owner(owner) {}
        void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    private:
        FallbackStartPage& m_owner;
    };
    struct Fetch;

    // The address under the fallback page's own scheme, for the engine to load.
    QUrl original(const QUrl& redirected) const;
    void handBack(QWebEngineUrlRequestJob* job, const QUrl& address);
    void finish(Fetch* fetch, const BytesResult& result);

    QString m_fallbackAddress;
    QString m_fallbackScheme;
    // Addresses handed back to the engine: the interceptor lets each through once.
    QSet<QUrl> m_handedBack;
    std::list<std::unique_ptr<Fetch>> m_fetches;
    std::atomic<bool> m_stopping{false};
    Interceptor m_interceptor{*this};
};

} // namespace browser
