#pragma once
// The fallback start page (used when the publisher names no page address) is fetched by the launcher's
// own HTTP client, not by the engine: requests for addresses under it are redirected to a custom scheme
// that the launcher answers. Only HTML pages and PNG images are answered.

#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace browser {

class FallbackStartPage : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    FallbackStartPage(QObject* parent, const QString& fallbackAddress);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The content type answered for a path, or empty when the path is not answered.
    static QByteArray ContentTypeFor(const QString& path);
    // The custom-scheme address of an address under the fallback page, or an empty address.
    QUrl Redirected(const QUrl& url) const;

    QWebEngineUrlRequestInterceptor* interceptor() { return &m_interceptor; }

private:
    class Interceptor : public QWebEngineUrlRequestInterceptor {
    public:
        explicit Interceptor(const FallbackStartPage& owner) : m_owner(owner) {}
        void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    private:
        const FallbackStartPage& m_owner;
    };

    QString m_fallbackAddress;
    Interceptor m_interceptor{*this};
};

} // namespace browser
