/*
 * Polls ready() between short local event loops that exclude user input, with one last look after
 * the final interval.
 */
#include "launcher/ui/EventWait.h"

#include <QEventLoop>
#include <QTimer>

bool WaitWithoutInput(const std::function<bool()>& ready, int tries, int intervalMs)
{
    for (int i = 0; i < tries; ++i) {
        if (ready())
            return true;
        QEventLoop loop;
        QTimer::singleShot(intervalMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // With tries at 0 or below, this is the only look.
    return ready();
}
