#pragma once

#include <filesystem>

// Where the program keeps state that is neither settings nor cache: $XDG_STATE_HOME/varnick, else
// ~/.local/state/varnick. Read afresh on every call.
namespace StateDirectory {

std::filesystem::path path();

// Creates the folder (private to the user) when it is missing; false when it cannot be had.
bool create(const std::filesystem::path& directory);

} // namespace StateDirectory
