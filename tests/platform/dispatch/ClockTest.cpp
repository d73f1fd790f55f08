/*
 * Checks the replaceable clock and the conversion between wall time and seconds since the
 * reference date. A ManualClock takes the place of Clock::current() for as long as it lives.
 */
#include "platform/dispatch/Clock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace std::chrono_literals;
using platform::dispatch::Clock;
using platform::dispatch::ManualClock;

TEST(Clock, ManualClockStandsStillUntilAdvancedAndIsRemovedAfter)
{
    // Kept as an address, so the last check can tell that the very same clock is back.
    const Clock* system = &Clock::current();
    {
        ManualClock manual;
        EXPECT_EQ(&Clock::current(), &manual);
        const auto mono = Clock::current().monotonic();
        const auto wall = Clock::current().now();
        EXPECT_EQ(Clock::current().monotonic(), mono);

        manual.advanceSeconds(0.05);
        // One advance moves both the monotonic and the wall time by the same amount.
        EXPECT_EQ(Clock::current().monotonic() - mono, 50ms);
        EXPECT_EQ(Clock::current().now() - wall, 50ms);
    }
    EXPECT_EQ(&Clock::current(), system);
}

TEST(Clock, ReferenceDateConversions)
{
    const auto unixEpoch = Clock::Wall {};
    // The reference date lies 978307200 seconds after the Unix epoch, so the epoch itself comes
    // out negative.
    EXPECT_DOUBLE_EQ(platform::dispatch::secondsSinceReferenceDate(unixEpoch), -978307200.0);

    const auto referenceDate = Clock::Wall { 978307200s };
    EXPECT_DOUBLE_EQ(platform::dispatch::secondsSinceReferenceDate(referenceDate), 0.0);

    const double seconds = 786297600.5; // 2025-12-01 12:00:00.5 UTC
    EXPECT_DOUBLE_EQ(platform::dispatch::secondsSinceReferenceDate(
                         platform::dispatch::fromSecondsSinceReferenceDate(seconds).value()),
        seconds);
    // Finite values can be out of range too: a signed 64-bit count of nanoseconds ends near 9.22e9
    // seconds, below 1e10.
    for (const double beyond : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 1e10, -1e11 })
        EXPECT_EQ(platform::dispatch::fromSecondsSinceReferenceDate(beyond), std::nullopt) << beyond;
}

} // namespace
