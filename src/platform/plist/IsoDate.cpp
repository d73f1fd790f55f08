/*
 * Converts between the fixed 20-character UTC form and clock time points. Parsing checks the
 * separators first, then the digits, the calendar date and the clock's range, and gives nothing at
 * the first check that fails. Formatting splits a time point into a day and a time within that
 * day.
 */
#include "platform/plist/IsoDate.h"

#include <cstdio>

namespace platform::plist::isodate {
namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width)
{
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool separatorsMatch(std::string_view text)
{
    return text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':'
        && text[16] == ':' && text[19] == 'Z';
}

// Whether the seconds since 1970 fit the clock's time_point without overflow.
bool representable(long long seconds)
{
    // The limit is cut to whole seconds and compared strictly, so converting an accepted value to
    // the clock's finer unit cannot overflow.
    const auto limit = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    return seconds < limit && seconds > -limit;
}

} // namespace

std::optional<Date> parse(std::string_view text)
{
    if (!separatorsMatch(text))
        return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day day { year { *y }, month { static_cast<unsigned>(*mo) },
        std::chrono::day { static_cast<unsigned>(*d) } };
    // The day can have two valid digits and still not exist, as in February 30.
    if (!day.ok())
        return std::nullopt;
    // 2001-01-01T00:00:00Z is day 11323 since 1970, which gives 11323 * 86400 = 978307200 seconds.
    const long long seconds = sys_days { day }.time_since_epoch().count() * 86400LL + *h * 3600LL + *mi * 60LL + *s;
    if (!representable(seconds))
        return std::nullopt;
    return Date { duration_cast<system_clock::duration>(std::chrono::seconds { seconds }) };
}

std::string format(Date date)
{
    // Rounds towards the past, not towards zero: half a second before 1970 becomes
    // 1969-12-31T23:59:59Z, and the time within the day is never negative.
    const auto whole = floor<std::chrono::seconds>(date);
    const auto dayStart = floor<days>(whole);
    const year_month_day day { dayStart };
    const hh_mm_ss time { whole - dayStart };
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
        static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return std::string(buffer);
}

} // namespace platform::plist::isodate
