#pragma once

#include "platform/dispatch/Clock.h"

#include <chrono>
#include <mutex>

namespace platform::dispatch {

// A clock that stands still until the test moves it. Installs itself while it lives.
class ManualClock final : public Clock {
public:
    ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    Monotonic monotonic() const override;
    Wall now() const override;

    void advance(std::chrono::nanoseconds by);
    void advanceSeconds(double seconds);
    void setNow(Wall wall);

private:
    mutable std::mutex m_mutex;
    Monotonic m_monotonic;
    Wall m_wall;
    // Last, so that the clock is whole while it is installed.
    ScopedInstall<&Clock::install> m_installation;
};

} // namespace platform::dispatch
