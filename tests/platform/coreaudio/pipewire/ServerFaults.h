#pragma once

#include <QObject>
#include <QTimer>

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>

namespace testsupport {

// The longest the main thread's event loop went without serving a 10 ms timer while `work` ran (and
// the loop turns it made), beyond the timer's own period.
template <typename Work> std::chrono::milliseconds longestStall(Work&& work)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last - 10);
        last = now;
    });
    timer.start(10);
    work();
    longest = std::max(longest, clock.elapsed() - last - 10);
    return std::chrono::milliseconds(std::max<qint64>(longest, 0));
}

} // namespace testsupport
