#pragma once

#include "Core/Mode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The stored JSON form of the mode list: one object per mode, keys in field order, optional fields
// left out when absent.

// Nothing when a level or volume is not finite, since JSON cannot hold it and the list would not
// read back.
std::optional<std::string> encodeModes(const std::vector<Mode>& modes);

// Nothing when the bytes are not a JSON array of well-formed modes; never a partial list.
std::optional<std::vector<Mode>> decodeModes(std::string_view json);
