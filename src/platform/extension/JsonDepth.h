#pragma once

#include <cstddef>
#include <string_view>

// Documents from a browser are checked for depth before they are parsed: the parser builds one
// value per level, and copying or printing a value recurses per level.
namespace platform::extension {

// Whether arrays and objects outside strings nest deeper than `limit`; brackets in strings do not count.
bool nestsDeeperThan(std::string_view text, std::size_t limit);

} // namespace platform::extension
