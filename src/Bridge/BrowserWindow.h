#pragma once

#include <cstdint>
#include <string>

// One window of a browser that is read without its extension.
struct BrowserWindow {
    // The window's id, or a stable number derived from it when the browser's id is not a number.
    std::int64_t id = 0;
    // Title of the window's active tab, or the empty string.
    std::string title;
    // Number of tabs, always at least 1.
    std::int64_t tabCount = 0;

    bool operator==(const BrowserWindow&) const = default;
};
