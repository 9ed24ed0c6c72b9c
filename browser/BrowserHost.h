#pragma once
// The browser in the main window's page area: starts the engine's one profile, creates the main browser
// with the start address, and keeps working (without a page) when the engine cannot start.

#include <QWidget>

class QWebEngineProfile;

namespace browser {

class ClientHandler;
class ClientView;
class FallbackStartPage;
class PageWindow;

struct BrowserHostOptions {
    QString startAddress;
    // Addresses under it are fetched by the launcher itself; empty: none.
    QString fallbackAddress;
    // Storage and cache; default: "<local application data>/VessariaOnline".
    QString storageFolder;
};

class BrowserHost : public QWidget {
    Q_OBJECT
public:
    BrowserHost(QWidget* parent, PageWindow* window, const BrowserHostOptions& options);
    ~BrowserHost() override;

    // Null when the engine did not start: the window then has no page and page operations are skipped.
    ClientHandler* client() const { return m_client; }
    bool engineStarted() const { return m_client != nullptr; }

    // "?lang=EN", "?lang=FR" or "?lang=DE" for languages 1 to 3, nothing for any other; appended to the
    // address unchanged, even when it holds a query already.
    static QString WithLanguage(const QString& address, int language);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Keys the page leaves unused come back up the widget tree; they stop here, so that Enter or Escape
    // pressed on the page never act on the window around it (Enter would end the launcher's run).
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QWebEngineProfile* m_profile = nullptr;
    FallbackStartPage* m_fallback = nullptr;
    ClientHandler* m_client = nullptr;
    ClientView* m_view = nullptr;
};

} // namespace browser
