#pragma once
// One page of the launcher's browser (the main page or a pop-up), with its "app" channel. Decides which
// addresses the page may go to: the engine's own kinds of address, and the one other program's scheme that
// is handed to the system.

#include "browser/ClientAppExtensionHandler.h"

#include <QWebEnginePage>
#include <functional>

class QWebChannel;

namespace browser {

class PageTrust;

class ClientPage : public QWebEnginePage {
    Q_OBJECT
public:
    using ExternalOpener = std::function<bool(const QUrl&)>;

    // trust (may be null): notes the documents of other origins that the page goes to.
    ClientPage(QWebEngineProfile* profile, ExternalOpener externalOpener, QObject* parent,
               PageTrust* trust = nullptr);

    ClientAppExtensionHandler* app() const { return m_app; }

    // Addresses whose scheme belongs to another program on this system, handed to it.
    static bool IsExternalScheme(const QUrl& url);
    // Addresses the engine loads itself. Any other scheme is never followed: it would hand the address
    // to whatever program the desktop has for it.
    static bool IsEngineScheme(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // Page console messages go nowhere.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    ClientAppExtensionHandler* m_app;
    QWebChannel* m_channel;
    ExternalOpener m_externalOpener;
    PageTrust* m_trust;
};

} // namespace browser
