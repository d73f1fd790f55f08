/*
 * Forwards the timeouts of an owned QTimer to the callback, which needs a running event loop.
 */
#include "platform/dispatch/RepeatingTimer.h"

#include <QTimer>

namespace platform::dispatch {

RepeatingTimer::RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> fire)
    : m_interval(interval)
    , m_timer(std::make_unique<QTimer>())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(interval);
    // With the timer as context, the connection ends when it does.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), std::move(fire));
}

// Defined here, where QTimer is complete, because unique_ptr must delete it.
RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::start()
{
    m_timer->start();
}

void RepeatingTimer::invalidate()
{
    m_timer->stop();
}

bool RepeatingTimer::isValid() const
{
    return m_timer->isActive();
}

} // namespace platform::dispatch
