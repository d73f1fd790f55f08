#include "platform/dispatch/Clock.h"

#include <cmath>
#include <type_traits>

namespace platform::dispatch {
namespace {

class SystemClock final : public Clock {
public:
    Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }
    Wall now() const override { return std::chrono::system_clock::now(); }
};

const SystemClock g_system;

const Clock* systemClock()
{
    return &g_system;
}

using Seam = Installation<const Clock*, systemClock>;

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr std::chrono::seconds kReferenceDate { 978307200 };

// Nanoseconds in 64 bits reach about 9.22e9 s either side of 1970; a little less leaves room for rounding.
static_assert(std::is_same_v<Clock::Wall::duration, std::chrono::nanoseconds>);
constexpr std::chrono::seconds kWallRange { 9'200'000'000 };

} // namespace

const Clock& Clock::current()
{
    return *Seam::current();
}

const Clock* Clock::install(const Clock* clock)
{
    return Seam::install(clock);
}

double secondsSinceReferenceDate(Clock::Wall time)
{
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch());
    return sinceEpoch.count() - static_cast<double>(kReferenceDate.count());
}

std::optional<Clock::Wall> fromSecondsSinceReferenceDate(double seconds)
{
    const auto sinceEpoch = std::chrono::duration<double>(seconds + static_cast<double>(kReferenceDate.count()));
    // beyond the clock's range the conversion to its integer count would overflow
    if (!std::isfinite(sinceEpoch.count()) || std::fabs(sinceEpoch.count()) >= kWallRange.count())
        return std::nullopt;
    return Clock::Wall(std::chrono::duration_cast<Clock::Wall::duration>(sinceEpoch));
}

} // namespace platform::dispatch
