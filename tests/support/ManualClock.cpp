/*
 * Keeps a monotonic and a wall time that start at the real clocks' values and then change only
 * through calls, under one mutex.
 */
#include "support/ManualClock.h"

namespace platform::dispatch {

ManualClock::ManualClock()
    : m_monotonic(std::chrono::steady_clock::now())
    , m_wall(std::chrono::system_clock::now())
    , m_installation(this)
{
}

Clock::Monotonic ManualClock::monotonic() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

Clock::Wall ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void ManualClock::advance(std::chrono::nanoseconds by)
{
    std::lock_guard lock(m_mutex);
    m_monotonic += by;
    m_wall += std::chrono::duration_cast<Wall::duration>(by);
}

void ManualClock::advanceSeconds(double seconds)
{
    // Truncates to whole nanoseconds: 1.5 becomes 1,500,000,000. Takes no lock, as advance() does.
    advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

void ManualClock::setNow(Wall wall)
{
    std::lock_guard lock(m_mutex);
    // Monotonic time stays put, so the wall clock can jump alone.
    m_wall = wall;
}

} // namespace platform::dispatch
