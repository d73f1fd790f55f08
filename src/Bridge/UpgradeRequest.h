#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The head of a client's HTTP upgrade request, as far as the bridge reads it before it lets the
// WebSocket handshake go on.
struct UpgradeRequest {
    // A browser's upgrade request is well under 2 KiB; a longer head is not waited for.
    static constexpr std::size_t maxHeadSize = 16 * 1024;

    // Length of the head up to and including its blank line, once the buffer holds all of it.
    static std::optional<std::size_t> headLength(std::string_view buffer);

    // Value of the first header whose lower-cased name is "origin", without surrounding white
    // space; the empty string when there is no such header.
    static std::string origin(std::string_view head);
};
