/*
 * Pins the built-in lists and modes that Defaults hands out. The lists are checked by size, by
 * content and by how they overlap, and the modes field by field, since the app settings of the
 * second and third are made up of the same identifiers as the notify and music lists. A change to
 * the defaults therefore needs a matching change here.
 */
#include "Core/Defaults.h"

#include <gtest/gtest.h>

namespace {

TEST(Defaults, ListsHoldTheirEntries)
{
    // Sizes alone are compared for the longer lists, so swapping one entry for another passes here
    // unless a later check names it.
    EXPECT_EQ(Defaults::notMeetingApps().size(), 5u);
    EXPECT_EQ(Defaults::browsers().size(), 10u);
    EXPECT_EQ(Defaults::safari().size(), 2u);
    EXPECT_EQ(Defaults::soundApps().size(), 19u);
    // These two are vectors, so their order is compared as well.
    EXPECT_EQ(Defaults::notifyApps(),
        (std::vector<std::string> { "com.tinyspeck.slackmacgap", "com.kakao.KakaoTalkMac", "com.apple.mail" }));
    EXPECT_EQ(Defaults::musicApps(), (std::vector<std::string> { "com.apple.Music", "com.spotify.client" }));
}

TEST(Defaults, AnIdentifierMayStandInSeveralSets)
{
    // The lists are not disjoint: code that looks an identifier up in one of them can't conclude
    // that it is absent from the others.
    for (const std::string& variant : Defaults::safari())
        EXPECT_TRUE(Defaults::browsers().contains(variant)) << variant;
    EXPECT_TRUE(Defaults::soundApps().contains("com.apple.QuickTimePlayerX"));
    EXPECT_TRUE(Defaults::notMeetingApps().contains("com.apple.QuickTimePlayerX"));
    for (const std::string& app : Defaults::notifyApps())
        EXPECT_TRUE(Defaults::soundApps().contains(app)) << app;
    for (const std::string& app : Defaults::musicApps())
        EXPECT_TRUE(Defaults::soundApps().contains(app)) << app;
}

TEST(Defaults, BuiltInModesInOrder)
{
    const std::vector<Mode> modes = Defaults::modes();
    ASSERT_EQ(modes.size(), 3u);
    // The fields are id, name, duck level, per-application settings and the setting for all
    // others, here empty and absent.
    EXPECT_EQ(modes[0], (Mode { "normal", "Normal", 0.3, {}, std::nullopt }));

    const Mode& focus = modes[1];
    EXPECT_EQ(focus.id, "focus");
    EXPECT_EQ(focus.name, "Focus");
    EXPECT_EQ(focus.duckLevel, 0.2);
    EXPECT_EQ(focus.apps,
        (std::map<std::string, AppSetting> {
            { "com.tinyspeck.slackmacgap", { 1.0, true } },
            { "com.kakao.KakaoTalkMac", { 1.0, true } },
            { "com.apple.mail", { 1.0, true } },
            { "com.apple.Music", { 0.4, false } },
            { "com.spotify.client", { 0.4, false } },
        }));
    EXPECT_FALSE(focus.others);

    const Mode& movie = modes[2];
    EXPECT_EQ(movie.id, "movie");
    EXPECT_EQ(movie.name, "Movie");
    // a call in Movie mode lowers nothing
    EXPECT_FALSE(movie.duckLevel);
    EXPECT_EQ(movie.apps,
        (std::map<std::string, AppSetting> {
            { "com.tinyspeck.slackmacgap", { 1.0, true } },
            { "com.kakao.KakaoTalkMac", { 1.0, true } },
            { "com.apple.mail", { 1.0, true } },
        }));
    EXPECT_FALSE(movie.others);
}

TEST(Defaults, EveryReadOfTheModesIsFresh)
{
    std::vector<Mode> first = Defaults::modes();
    const std::vector<Mode> second = Defaults::modes();
    EXPECT_EQ(first, second);
    // Changes to one result must show up neither in a later call nor in a result taken earlier.
    first[1].apps.clear();
    first[0].duckLevel = 0.9;
    EXPECT_EQ(Defaults::modes(), second);
    // Five are the three notify applications and the two music ones; clearing the first copy left
    // them in place.
    EXPECT_EQ(second[1].apps.size(), 5u);
}

} // namespace
