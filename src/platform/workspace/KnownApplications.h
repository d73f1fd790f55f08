#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform::workspace {

// A Linux build of an application that the program's built-in lists know under its macOS bundle
// identifier, so that settings and lists keyed by that identifier apply to it here too.
struct KnownApplication {
    std::string_view bundleIdentifier;
    // Desktop entries that name it, tried in order for its name and icon.
    std::vector<std::string_view> desktopIds;
};

// The known application whose executable is at the path, if any. Matches the file name, or the
// file name with its folder where one file name serves several applications (Chrome's channels).
std::optional<KnownApplication> knownApplication(std::string_view executablePath);

// Whether the executable is a background service of the desktop rather than an application.
bool isBackgroundDaemon(std::string_view executableName);

} // namespace platform::workspace
