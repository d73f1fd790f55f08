#pragma once

#include "Core/AppSetting.h"

#include <map>
#include <optional>
#include <string>

// A named set of settings, stored in the user defaults.
struct Mode {
    std::string id;
    std::string name;
    std::optional<double> duckLevel; // none: calls lower nothing in this mode
    std::map<std::string, AppSetting> apps; // by bundle identifier
    std::optional<AppSetting> others; // none: fall back to the Normal mode, then unchanged

    friend bool operator==(const Mode&, const Mode&) = default;
};
