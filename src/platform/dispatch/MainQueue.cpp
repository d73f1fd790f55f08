/*
 * Hands work to Qt's event loop as queued calls on the application object, directly or through a
 * single-shot timer.
 */
#include "platform/dispatch/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace platform::dispatch::MainQueue {

bool isCurrent()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void async(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void sync(const Work& work)
{
    // A blocking queued call to the caller's own thread would deadlock.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void asyncAfter(std::chrono::nanoseconds delay, Work work)
{
    // Rounded up so that the work is not early: 1.2 ms becomes 2 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    async([ms, work = std::move(work)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
    });
}

} // namespace platform::dispatch::MainQueue
