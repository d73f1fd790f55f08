#pragma once

#include "platform/plist/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Dates as the XML property-list format writes them: "2001-01-01T00:00:00Z", always UTC.
namespace platform::plist::isodate {

std::optional<Date> parse(std::string_view text);
// Drops the fraction of a second. Every date the clock can hold (years 1678 to 2262) fits the form.
std::string format(Date date);

} // namespace platform::plist::isodate
