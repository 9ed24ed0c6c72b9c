#pragma once
// What the page bridge needs of the main window. The window implements it; tests use a recording fake.

#include <QString>
#include <atomic>

namespace browser {

class PageWindow {
public:
    virtual ~PageWindow() = default;

    // 1 while the page reports a logged-in player. Written only by the bridge.
    virtual std::atomic<int>& LoginFlag() = 0;
    // Called after the login flag changed.
    virtual void RefreshPlayButton() = 0;
    // Both are queued to the window's thread: the window stores the token and starts the game, or shows
    // the text in its message box. Neither may run the window's reaction inside the call.
    virtual void PostPlayToken(const QString& token) = 0;
    virtual void PostPageError(const QString& text) = 0;
};

} // namespace browser
