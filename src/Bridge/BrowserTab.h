#pragma once

#include <cstdint>
#include <string>

// One browser tab as its extension reports it, identified by its tab key.
struct BrowserTab {
    // The browser's slot shifted left by 32 bits, or-ed with the extension's own tab id.
    std::int64_t id = 0;
    // Bundle identifier of the browser, as the bridge determined it.
    std::string browser;
    std::string title;
    std::string host;
    bool audible = false;
    bool mic = false;
    std::int64_t windowID = 0;
    bool active = false;

    bool operator==(const BrowserTab&) const = default;
};
