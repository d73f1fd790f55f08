/*
 * Checks how Channels turns mixer rows into the flat list of columns, and how that list is cut
 * into captioned segments. Small builders make rows with just the fields a test needs; build
 * orders and folds them, and most comparisons look only at the resulting ids. An id tells what a
 * column stands for: "b" is the row, "b#4" its tab 4, "b@1" its window 1, and "#more" the fold of
 * the row or window before it.
 */
#include "UI/Bay/Channels.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

MixerRow app(std::string id, double recency = 0, bool playing = false)
{
    MixerRow row;
    row.id = std::move(id);
    // Differs from the id so that a test can tell a group made from the name from one made from
    // the id. It reads row.id because the parameter has been moved from.
    row.name = row.id + " name";
    row.recency = recency;
    row.playing = playing;
    return row;
}

TabRow tab(
    std::int64_t id, std::int64_t window = 0, bool audible = false, std::optional<MixerRowTag> tag = std::nullopt)
{
    TabRow row;
    row.id = id;
    row.windowID = window;
    row.audible = audible;
    row.tag = tag;
    return row;
}

WindowRow window(std::int64_t id, bool playing = false, std::optional<MixerRowTag> tag = std::nullopt)
{
    WindowRow row;
    row.id = id;
    row.playing = playing;
    row.tag = tag;
    return row;
}

MixerRow browser(std::string id, std::vector<TabRow> tabs, std::vector<WindowRow> windows = {})
{
    MixerRow row = app(std::move(id));
    row.isBrowser = true;
    row.tabs = std::move(tabs);
    row.windows = std::move(windows);
    return row;
}

std::vector<std::string> ids(const std::vector<Channel>& channels)
{
    std::vector<std::string> result;
    for (const Channel& channel : channels)
        result.push_back(channel.id);
    return result;
}

// Fold owners listed in expanded, a row id or a window id, show all their tabs.
std::vector<std::string> builtIDs(const std::vector<MixerRow>& rows, const std::set<std::string>& expanded = {})
{
    return ids(Channels::build(rows, expanded));
}

TEST(ChannelsBuild, OrdersRowsByClassRecencyAndInput)
{
    MixerRow mutedPlaying = app("muted", 50, true);
    mutedPlaying.setting.muted = true;
    MixerRow mutedInCall = app("call", 0);
    mutedInCall.setting.muted = true;
    mutedInCall.tag = MixerRowTag::meeting;
    // The row itself is muted and tagged ducked; only its tab is in a meeting. That is enough to
    // lift the whole browser to the front.
    MixerRow tabInCall = browser("browser", { tab(1, 0, false, MixerRowTag::meeting) });
    tabInCall.tag = MixerRowTag::ducked;
    tabInCall.setting.muted = true;

    struct Case {
        const char* name;
        std::vector<MixerRow> rows;
        std::vector<std::string> expected;
    };
    // Class comes before recency: a call, then playing, then idle, then muted. The muted row with
    // recency 50 thus stands after the idle one with 1, and recency decides only within a class.
    // Equal recency must keep the input order, or columns would swap places for no reason.
    const Case cases[] = {
        { "no rows", {}, {} },
        { "muted playing after unmuted idle", { mutedPlaying, app("idle", 1) }, { "idle", "muted" } },
        { "muted in a call first", { app("playing", 9, true), mutedInCall }, { "call", "playing" } },
        { "a tab in a call puts its browser first", { app("playing", 9, true), tabInCall },
            { "browser", "browser#1", "playing" } },
        { "playing before idle", { app("idle", 9), app("playing", 1, true) }, { "playing", "idle" } },
        { "higher recency first", { app("old", 1), app("new", 2) }, { "new", "old" } },
        { "equal recency keeps input order", { app("b", 3), app("a", 3), app("c", 3) }, { "b", "a", "c" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtIDs(c.rows), c.expected) << c.name;
}

TEST(ChannelsBuild, TabsListedDirectlyFoldAfterTwo)
{
    // tab order: in a call, then audible, then the rest, each in input order
    const MixerRow five
        = browser("b", { tab(1), tab(2, 0, true), tab(3), tab(4, 0, false, MixerRowTag::meeting), tab(5, 0, true) });
    const MixerRow two = browser("b", { tab(1), tab(2) });

    struct Case {
        const char* name;
        MixerRow row;
        std::set<std::string> expanded;
        std::vector<std::string> expected;
    };
    // The five tabs sort to 4, 2, 5, 1, 3. Folded, the first two stay and the other three go
    // behind "b#more". Two tabs fit without a fold, and a single window gets no column of its own.
    const Case cases[] = {
        { "five folded", five, {}, { "b", "b#4", "b#2", "b#more" } },
        { "five expanded", five, { "b" }, { "b", "b#4", "b#2", "b#5", "b#1", "b#3" } },
        { "exactly two need no fold", two, {}, { "b", "b#1", "b#2" } },
        { "one window lists its tabs directly", browser("b", { tab(1, 7), tab(2, 7), tab(3, 7) }, { window(7) }), {},
            { "b", "b#1", "b#2", "b#more" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtIDs({ c.row }, c.expanded), c.expected) << c.name;

    const auto channels = Channels::build({ five }, {});
    EXPECT_EQ(channels.back().kind, Channel::Kind(Channel::Fold { "b", 3 }));
    for (const Channel& channel : channels)
        EXPECT_EQ(channel.group, "b name") << channel.id;
    // Tab 4 is fourth in the input but first among the columns. The row itself is not reordered:
    // the App channel still carries the tabs as they came in.
    EXPECT_EQ(channels[1].kind, Channel::Kind(Channel::Tab { "b", five.tabs[3] }));
    EXPECT_EQ(channels[0].kind, Channel::Kind(Channel::App { five }));
}

TEST(ChannelsBuild, TabsUnderWindowsFoldPerWindow)
{
    // Tabs of both windows are mixed to show that they are gathered by window. Tab 99 names window
    // 9, which is not listed, so it gets no column.
    const MixerRow row
        = browser("b", { tab(11, 1), tab(21, 2), tab(12, 1), tab(22, 2), tab(13, 1), tab(23, 2, true), tab(99, 9) },
            { window(1), window(2) });
    EXPECT_EQ(builtIDs({ row }),
        (std::vector<std::string> { "b", "b@1", "b#11", "b#12", "b@1#more", "b@2", "b#23", "b#21", "b@2#more" }));
    // Expanding goes by the window's own id, so opening b@1 leaves b@2 folded.
    EXPECT_EQ(builtIDs({ row }, { "b@1" }),
        (std::vector<std::string> { "b", "b@1", "b#11", "b#12", "b#13", "b@2", "b#23", "b#21", "b@2#more" }));

    const auto channels = Channels::build({ row }, {});
    // Window 1 has three tabs and shows two, so its fold counts 1; hidden tabs of window 2 are not
    // included.
    EXPECT_EQ(channels[4].kind, Channel::Kind(Channel::Fold { "b@1", 1 }));
    EXPECT_EQ(channels[1].kind, Channel::Kind(Channel::Window { "b", row.windows[0] }));
    EXPECT_EQ(channels[2].kind, Channel::Kind(Channel::Tab { "b", row.tabs[0] }));
}

TEST(ChannelsBuild, WindowsOrderAndWindowsWithoutTabs)
{
    struct Case {
        const char* name;
        MixerRow row;
        std::vector<std::string> expected;
    };
    // Windows without tabs are all listed, never folded: in a call first, then playing, then the
    // rest, so 1, 2, 3, 4 becomes 3, 2, 4, 1. One lone window without tabs adds nothing to the
    // browser's column.
    const Case cases[] = {
        { "windows only", browser("b", {}, { window(1), window(2), window(3) }), { "b", "b@1", "b@2", "b@3" } },
        { "call, then playing, then the rest",
            browser("b", {}, { window(1), window(2, true), window(3, false, MixerRowTag::meeting), window(4, true) }),
            { "b", "b@3", "b@2", "b@4", "b@1" } },
        { "one window and no tabs is a single column", browser("b", {}, { window(1) }), { "b" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtIDs({ c.row }), c.expected) << c.name;
    // Being a single column, such a browser carries no group, just like a plain application.
    EXPECT_EQ(Channels::build({ browser("b", {}, { window(1) }) }, {}).front().group, std::nullopt);
}

TEST(ChannelsSegments, RunsOfEqualGroup)
{
    EXPECT_TRUE(Channels::segments({}).empty());
    // Recency keeps the rows in this order: the browser has 0, so e needs -1 to land after it. The
    // browser fills four columns: itself, two tabs and a fold.
    const std::vector<MixerRow> rows { app("a", 4), app("c", 3), app("d", 2), browser("b", { tab(1), tab(2), tab(3) }),
        app("e", -1) };
    using S = Channels::Segment;
    EXPECT_EQ(Channels::segments(Channels::build(rows, {})),
        (std::vector<S> { { std::nullopt, 3 }, { "b name", 4 }, { std::nullopt, 1 } }));
    // two browsers in a row are two captions, however alike
    EXPECT_EQ(Channels::segments(Channels::build({ browser("x", { tab(1) }), browser("y", { tab(2) }) }, {})),
        (std::vector<S> { { "x name", 2 }, { "y name", 2 } }));
}

TEST(ChannelsShortName, FirstMeaningfulHostLabelElseTitleStart)
{
    struct Case {
        const char* host;
        const char* title;
        const char* expected;
    };
    // Empty labels, "www" and "m" are skipped, and the match is case-sensitive, so "WWW" stays.
    // When no label is left, the title is cut to eight characters, not bytes: "Grüße au" is eight
    // characters but ten bytes in UTF-8.
    const Case cases[] = {
        { "www.example.com", "t", "example" },
        { "m.example.com", "t", "example" },
        { "music.example.com", "t", "music" },
        { "www.m.www", "Seventeen letters", "Seventee" },
        { "", "Seventeen letters", "Seventee" },
        { "", "Short", "Short" },
        { "..www..news.", "t", "news" },
        { "WWW.example.com", "t", "WWW" },
        { "localhost", "t", "localhost" },
        { "", "Grüße aus Köln", "Grüße au" },
        { "", "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Channels::shortName(c.host, c.title), c.expected) << c.host << " / " << c.title;
}

} // namespace
