#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <set>
#include <string>

// What the popover remembers of the user's doing while it is shown; never saved.
struct PopoverState {
    // A single tap on a mode key, for telling a double tap.
    struct Tap {
        std::string id;
        std::chrono::steady_clock::time_point at;
    };

    // Applications and window channels whose browser tabs are all shown.
    std::set<std::string> expanded;
    // "Later" on the first-run panel.
    bool setupDismissed = false;
    QString renameText;
    bool nameFocused = false;
    std::optional<Tap> lastTap;
};
