#pragma once

#include "Bridge/BrowserTab.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A "tabs" message from a browser extension: the browser it claims to be and a full snapshot of
// its tabs.
struct TabsMessage {
    // Bundle identifier of the browser, as the extension believes it.
    std::string browser;
    // The tabs that carry a usable id, in message order, keyed by the extension's own tab id and
    // with no browser yet.
    std::vector<BrowserTab> tabs;

    // Reads a message payload; nothing when it is not a well-formed "tabs" message.
    static std::optional<TabsMessage> parse(std::string_view payload);

    // The tabs keyed by the browser's slot.
    std::vector<BrowserTab> browserTabs(std::int64_t slot, const std::string& browserID) const;

    // Tab key of an extension's tab id in a browser's slot.
    static std::int64_t tabKey(std::int64_t slot, std::uint32_t tabID);
};
