/*
 * Waits for a condition by polling it from a 10 ms timer inside a local event loop, so Qt events
 * are still delivered meanwhile.
 */
#include "support/qt/QtEvents.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace sonimage::test {

bool RunEventsUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    if (Done())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (Done() || timer.elapsed() >= TimeoutMs)
            loop.quit();
    });
    tick.start(10);
    loop.exec();
    // Asked afresh, since a timeout ends the loop too.
    return Done();
}

} // namespace sonimage::test
