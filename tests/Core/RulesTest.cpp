/*
 * Runs the two pure rules through tables of cases: resolveSetting, which picks the volume and mute
 * state of an application from the current and the normal mode, and detectMeeting, which turns
 * microphone use by applications and browser tabs into a MeetingState. Neither keeps state between
 * calls, so every case stands alone and new ones can be added in any order.
 */
#include "Core/Rules.h"

#include <gtest/gtest.h>

namespace {

const std::string kApp = "com.spotify.client";

struct ResolveCase {
    const char* what;
    Mode mode;
    Mode normal;
    AppSetting expected;
};

TEST(Rules, ResolveSettingFirstMatchWins)
{
    // Each possible source has its own volume, so the result reveals where it was taken from.
    const Mode normalWithEntry { "normal", "Normal", 0.3, { { kApp, { 0.7, false } } }, AppSetting { 0.2, true } };
    const Mode normalWithOthersOnly { "normal", "Normal", 0.3, {}, AppSetting { 0.2, true } };
    // The order is the mode's own entry, the mode's others, the normal mode's entry, then full
    // volume unmuted. In the third case the mode lists only another application and has no others,
    // so 0.7 comes from the normal mode. The normal mode's others, 0.2 and muted, are not used for
    // a different mode.
    const ResolveCase cases[] = {
        { "own entry", Mode { "f", "F", 0.2, { { kApp, { 0.4, false } } }, AppSetting { 0.9, true } }, normalWithEntry,
            { 0.4, false } },
        { "others over the normal entry", Mode { "f", "F", 0.2, {}, AppSetting { 0.9, true } }, normalWithEntry,
            { 0.9, true } },
        { "normal entry", Mode { "f", "F", 0.2, { { "com.apple.Music", { 0.1, true } } }, std::nullopt },
            normalWithEntry, { 0.7, false } },
        { "never the normal others", Mode { "f", "F", 0.2, {}, std::nullopt }, normalWithOthersOnly, { 1.0, false } },
    };
    for (const ResolveCase& c : cases)
        EXPECT_EQ(resolveSetting(kApp, c.mode, c.normal), c.expected) << c.what;
}

TEST(Rules, ResolveSettingInTheNormalModeItself)
{
    const Mode normal { "normal", "Normal", 0.3, { { kApp, { 0.5, true } } }, std::nullopt };
    // The same mode serves as both arguments; an application it doesn't list falls through to full
    // volume.
    EXPECT_EQ(resolveSetting(kApp, normal, normal), (AppSetting { 0.5, true }));
    EXPECT_EQ(resolveSetting("org.videolan.vlc", normal, normal), (AppSetting { 1.0, false }));
}

struct MeetingCase {
    const char* what;
    std::set<std::string> micApps;
    std::vector<MicTab> micTabs;
    std::set<std::string> excluded;
    // Its fields are, in order, the applications, the tab ids and the browsers hosting those tabs.
    MeetingState expected;
};

TEST(Rules, DetectMeeting)
{
    const std::string chrome = "com.google.Chrome";
    const std::string safari = "com.apple.Safari";
    const std::string zoom = "us.zoom.xos";
    const std::string memos = "com.apple.VoiceMemos";
    // Slot 1 in the upper half and tab 17 in the lower, 4294967313 in all: an id that 32 bits
    // can't hold.
    const std::int64_t tab = (1LL << 32) | 17;
    // A browser leaves the applications only when one of its own tabs is on the microphone, so a
    // call isn't counted twice; a tab of another browser doesn't remove it. A host that isn't a
    // known browser appears on both sides. Exclusion filters applications alone: the excluded
    // browser's tab and its host remain.
    const MeetingCase cases[] = {
        { "nobody", {}, {}, {}, {} },
        { "browser without reported tabs", { chrome }, {}, {}, { { chrome }, {}, {} } },
        { "browser with a calling tab", { chrome }, { { tab, chrome } }, {}, { {}, { tab }, { chrome } } },
        { "tab of another browser", { chrome }, { { tab, safari } }, {}, { { chrome }, { tab }, { safari } } },
        { "tab without its browser on the microphone", { zoom }, { { tab, chrome } }, {},
            { { zoom }, { tab }, { chrome } } },
        { "excluded applies to applications only", { memos, chrome, zoom }, { { tab, chrome } }, { memos, chrome },
            { { zoom }, { tab }, { chrome } } },
        { "an unknown tab host stays an application", { "org.example.App" }, { { tab, "org.example.App" } }, {},
            { { "org.example.App" }, { tab }, { "org.example.App" } } },
        { "several tabs", {}, { { 1, chrome }, { 2, chrome }, { tab, safari } }, {},
            { {}, { 1, 2, tab }, { chrome, safari } } },
    };
    for (const MeetingCase& c : cases)
        EXPECT_EQ(detectMeeting(c.micApps, c.micTabs, c.excluded), c.expected) << c.what;
}

} // namespace
