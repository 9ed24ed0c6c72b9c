#pragma once
// One page of the launcher's browser (the main page or a pop-up), with its "app" channel.

#include "browser/ClientAppExtensionHandler.h"

#include <QWebEnginePage>
#include <functional>

class QWebChannel;

namespace browser {

class ClientPage : public QWebEnginePage {
    Q_OBJECT
public:
    using ExternalOpener = std::function<bool(const QUrl&)>;

    ClientPage(QWebEngineProfile* profile, ExternalOpener externalOpener, QObject* parent);

    ClientAppExtensionHandler* app() const { return m_app; }

    // Addresses whose scheme belongs to another program on this system, handed to it.
    static bool IsExternalScheme(const QUrl& url);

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
};

} // namespace browser
