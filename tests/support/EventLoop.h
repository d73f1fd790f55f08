#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace testsupport {

// Waits while Qt's event loop keeps running, so that code driven by it (sockets, timers, the audio
// server connection) goes on working meanwhile.
inline void runEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the main event loop until the condition holds, looking at it every few milliseconds; false
// when the deadline passes first.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline.count())
            return false;
        runEventLoop(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testsupport
