#pragma once
// Turns the page's messages into effects on the main window, and builds the scripts the launcher runs in
// the page.

#include "browser/PageValue.h"

#include <QString>
#include <QUrl>
#include <functional>

namespace browser {

class PageWindow;

// The longest error text the window takes from a page, in UTF-8 bytes.
constexpr int kMaxPageErrorBytes = 2599;

// text's UTF-8 form cut to at most maxBytes, never inside a character.
QString CutToUtf8Bytes(const QString& text, int maxBytes);

// "launcher_log('event', 'value');" with both texts quoted so that the page receives them unchanged.
QString LauncherLogScript(const QString& event, const QString& value);
// The body of a single-quoted script string that reads back as text.
QString QuoteScriptString(const QString& text);

// Whether a page may have this address opened in the system's web browser: http and https only, so a page
// can never make the launcher open a local file, a script address or another program's handler.
bool IsOutboundWebAddress(const QUrl& url);

class PageBridge {
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    // window may be null (no main window yet): messages are then taken but change nothing.
    explicit PageBridge(PageWindow* window, UrlOpener opener = {});

    void SetWindow(PageWindow* window) { m_window = window; }

    // Returns whether the name was one of the launcher's messages.
    bool OnPageMessage(const QString& name, const PageList& arguments);

private:
    void openOutside(const QString& address);

    PageWindow* m_window;
    UrlOpener m_opener;
};

} // namespace browser
