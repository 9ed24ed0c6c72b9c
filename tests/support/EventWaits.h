#pragma once
// Waiting in tests of real pages: the engine answers through the Qt event loop, so every wait runs it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <functional>
#include <memory>
#include <optional>

// Runs the event loop until done() holds; false when the time ran out first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The value of a script run in the page's main frame; an invalid value when no answer came in time.
inline QVariant RunScript(QWebEnginePage* page, const QString& script)
{
    // Shared with the callback: it may still come after a timed-out wait.
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
    WaitUntil([&] { return answer->has_value(); });
    return answer->value_or(QVariant());
}
