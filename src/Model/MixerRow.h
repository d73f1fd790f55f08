#pragma once

#include "Core/AppSetting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Why a strip is marked: it is in the call, or it is being lowered for one.
enum class MixerRowTag { meeting, ducked };

// One browser tab strip under its browser.
struct TabRow {
    std::int64_t id = 0; // the tab key
    std::string title;
    std::string host;
    AppSetting setting;
    double gain = 1.0; // window factor included
    std::optional<MixerRowTag> tag;
    bool audible = false; // audible or using the microphone
    std::int64_t windowID = 0;

    friend bool operator==(const TabRow&, const TabRow&) = default;
};

// One browser window strip under its browser.
struct WindowRow {
    std::int64_t id = 0; // the browser's window id
    int index = 0; // 1-based position in the browser's window list
    std::string title;
    std::int64_t tabCount = 0;
    AppSetting setting;
    bool controllable = false; // windows read without the extension get no gain
    bool playing = false;
    std::optional<MixerRowTag> tag;

    friend bool operator==(const WindowRow&, const WindowRow&) = default;
};

// One application strip.
struct MixerRow {
    using Tag = MixerRowTag;

    std::string id; // bundle identifier
    std::string name;
    AppSetting setting;
    double gain = 1.0; // the level the application is heard at
    std::optional<Tag> tag;
    bool isBrowser = false;
    std::vector<TabRow> tabs;
    bool playing = false;
    std::vector<WindowRow> windows;
    double recency = 0; // seconds since the reference date of the playing spell's start or last play

    friend bool operator==(const MixerRow&, const MixerRow&) = default;
};
