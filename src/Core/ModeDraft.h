#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A mode being assembled in the popover before it is saved.
struct ModeDraft {
    std::optional<bool> base; // none: not chosen yet; true: all unmuted; false: all muted
    std::map<std::string, bool> muted; // by bundle identifier
    std::map<std::string, double> volumes; // by bundle identifier
    std::optional<std::string> name; // none or blank: the automatic name is used

    friend bool operator==(const ModeDraft&, const ModeDraft&) = default;

    // The name of a draft saved without one, from the unmuted and muted row names and the number
    // of modes that exist.
    static std::string automaticName(
        const std::vector<std::string>& on, const std::vector<std::string>& off, std::size_t count);
};
