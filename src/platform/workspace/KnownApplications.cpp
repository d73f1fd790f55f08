/*
 * Maps an executable's path to an application identity through a fixed table, and recognises
 * background services by name. knownApplication() takes the first row whose pattern fits, then
 * goes over the table again to collect the desktop ids of all rows with the same identifier. The
 * results are views of string literals, so they stay valid for the whole run. Matching is exact
 * and case-sensitive, which is why some names are listed in two spellings.
 */
#include "platform/workspace/KnownApplications.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace platform::workspace {
namespace {

// Several rows may share a bundleIdentifier: each adds a file name, a desktop id or both to the
// same application.
struct Row {
    std::string_view pattern; // the executable's file name, or "folder/file name"
    std::string_view bundleIdentifier;
    std::string_view desktopId;
};

// Longer patterns (with a folder) come first so that they win over a bare file name.
constexpr std::array kRows {
    Row { "chrome-beta/chrome", "com.google.Chrome.beta", "google-chrome-beta" },
    Row { "chrome-unstable/chrome", "com.google.Chrome.canary", "google-chrome-unstable" },
    Row { "chrome", "com.google.Chrome", "google-chrome" },
    Row { "google-chrome", "com.google.Chrome", "google-chrome" },
    Row { "google-chrome-stable", "com.google.Chrome", "google-chrome" },
    // Chromium has no identifier of its own in the built-in lists; it keeps its macOS one rather
    // than sharing Chrome's, which would merge two running browsers into one application
    Row { "chromium", "org.chromium.Chromium", "chromium" },
    Row { "chromium-browser", "org.chromium.Chromium", "chromium-browser" },
    Row { "brave", "com.brave.Browser", "brave-browser" },
    Row { "brave-browser", "com.brave.Browser", "brave-browser" },
    Row { "msedge", "com.microsoft.edgemac", "microsoft-edge" },
    Row { "microsoft-edge", "com.microsoft.edgemac", "microsoft-edge" },
    Row { "vivaldi", "com.vivaldi.Vivaldi", "vivaldi-stable" },
    Row { "vivaldi-bin", "com.vivaldi.Vivaldi", "vivaldi-stable" },
    Row { "opera", "com.operasoftware.Opera", "opera" },
    Row { "spotify", "com.spotify.client", "spotify" },
    Row { "vlc", "org.videolan.vlc", "vlc" },
    Row { "zoom", "us.zoom.xos", "Zoom" },
    Row { "slack", "com.tinyspeck.slackmacgap", "slack" },
    Row { "discord", "com.hnc.Discord", "discord" },
    Row { "Discord", "com.hnc.Discord", "discord" },
    Row { "teams", "com.microsoft.teams2", "teams" },
    Row { "teams-for-linux", "com.microsoft.teams2", "teams-for-linux" },
    Row { "telegram-desktop", "ru.keepcoder.Telegram", "org.telegram.desktop" },
    Row { "Telegram", "ru.keepcoder.Telegram", "org.telegram.desktop" },
    Row { "whatsapp", "net.whatsapp.WhatsApp", "whatsapp" },
    Row { "whatsapp-for-linux", "net.whatsapp.WhatsApp", "com.github.eneshecan.WhatsAppForLinux" },
    Row { "webex", "com.webex.meetingmanager", "webex" },
};

// Change the size along with the list: with too large a size the spare elements are empty views,
// which would match an empty name.
constexpr std::array<std::string_view, 16> kDaemons {
    "pipewire",
    "pipewire-pulse",
    "pipewire-media-session",
    "wireplumber",
    "pulseaudio",
    "dbus-daemon",
    "dbus-broker",
    "dbus-broker-launch",
    "systemd",
    "Xvfb",
    "Xorg",
    "Xwayland",
    "at-spi-bus-launcher",
    "at-spi2-registryd",
    "xdg-desktop-portal",
    "xdg-document-portal",
};

// For /opt/foo/chrome-beta/chrome the pattern chrome-beta/chrome fits, as the file name and the
// folder right above it are both equal. The bare pattern chrome would fit too, so only the order
// of the rows decides.
bool matches(std::string_view pattern, const std::filesystem::path& executable)
{
    const auto slash = pattern.find('/');
    if (slash == std::string_view::npos)
        return executable.filename() == pattern;
    return executable.filename() == pattern.substr(slash + 1)
        && executable.parent_path().filename() == pattern.substr(0, slash);
}

} // namespace

std::optional<KnownApplication> knownApplication(std::string_view executablePath)
{
    const std::filesystem::path executable(executablePath);
    for (const Row& row : kRows) {
        if (!matches(row.pattern, executable))
            continue;
        KnownApplication known { row.bundleIdentifier, {} };
        // The ids come in table order, whichever row matched: both chromium and chromium-browser
        // give chromium, then chromium-browser. The find() keeps out an id that several rows
        // repeat.
        for (const Row& other : kRows) {
            if (other.bundleIdentifier == row.bundleIdentifier
                && std::find(known.desktopIds.begin(), known.desktopIds.end(), other.desktopId)
                    == known.desktopIds.end())
                known.desktopIds.push_back(other.desktopId);
        }
        return known;
    }
    return std::nullopt;
}

// Expects the bare file name; a full path matches nothing here.
bool isBackgroundDaemon(std::string_view executableName)
{
    for (std::string_view daemon : kDaemons) {
        if (daemon == executableName)
            return true;
    }
    return false;
}

} // namespace platform::workspace
