#pragma once

#include "platform/Installed.h"

#include <chrono>
#include <mutex>
#include <optional>

// Time as the program reads it: a monotonic clock for sleeps and intervals and a wall clock for
// dates and deadlines, behind one seam so that tests can drive time by hand.
namespace platform::dispatch {

class Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;
    using Wall = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual Monotonic monotonic() const = 0;
    virtual Wall now() const = 0;

    // The clock in use: the system's unless a test installed its own.
    static const Clock& current();
    // Installs a clock (nullptr: the system's again) and returns the one installed before.
    static const Clock* install(const Clock* clock);
};

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of stored times.
double secondsSinceReferenceDate(Clock::Wall time);
// Nothing for a number that is not finite or lies beyond the dates the clock can hold.
std::optional<Clock::Wall> fromSecondsSinceReferenceDate(double seconds);

} // namespace platform::dispatch
