#pragma once

#include "Model/MixerRow.h"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

// One column of the popover: an application, one of a browser's windows or tabs, or the tabs folded
// away under a browser or window.
struct Channel {
    struct App {
        MixerRow row;
        friend bool operator==(const App&, const App&) = default;
    };
    struct Tab {
        std::string appID;
        TabRow tab;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct Window {
        std::string appID;
        WindowRow window;
        friend bool operator==(const Window&, const Window&) = default;
    };
    // `appID` is the expansion key: the row's id, or the window channel's id for tabs under a window.
    struct Fold {
        std::string appID;
        int count = 1; // tabs not shown
        friend bool operator==(const Fold&, const Fold&) = default;
    };
    using Kind = std::variant<App, Tab, Window, Fold>;

    std::string id;
    Kind kind;
    // The application's name on every column of an application with sub-columns; none for a single column.
    std::optional<std::string> group;

    friend bool operator==(const Channel&, const Channel&) = default;
};

// The flat, ordered column list built from the mixer's rows, and the small operations over it.
namespace Channels {

// A run of columns under one caption.
struct Segment {
    std::optional<std::string> label;
    int span = 1;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The columns of the rows: calls first, then playing, idle and muted applications; tabs beyond two
// per application or window fold unless its expansion key is in `expanded`.
std::vector<Channel> build(const std::vector<MixerRow>& rows, const std::set<std::string>& expanded);
// The runs of equal group, for the captions over the columns.
std::vector<Segment> segments(const std::vector<Channel>& channels);
// The caption of a tab's column: the host's first label other than "www" and "m", else the title's start.
std::string shortName(const std::string& host, const std::string& title);

} // namespace Channels
