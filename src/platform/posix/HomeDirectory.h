#pragma once

#include <filesystem>

namespace platform::posix {

// The user's home folder: $HOME when set and not empty, else the password database's entry, else "/".
std::filesystem::path homeDirectory();

// The same choice from the two sources, either of which may be null or empty.
std::filesystem::path homeDirectory(const char* homeVariable, const char* passwordEntry);

} // namespace platform::posix
