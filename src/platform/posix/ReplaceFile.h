#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::posix {

// Replaces the file's contents as a whole: written to a temporary file in the same folder, flushed,
// then renamed over the file, so that a reader sees the old or the new contents, never a mix, also
// when the process dies half-way. The folder must exist. On failure, `problem` says why and the
// file is as it was.
bool replaceFile(const std::filesystem::path& path, std::string_view contents, std::string& problem);

// Removes the temporary files of replacements of this file that never finished (their writer was
// killed); those of a write still under way, in this process or another, stay.
void removeAbandonedReplacements(const std::filesystem::path& path);

} // namespace platform::posix
