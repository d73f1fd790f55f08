/*
 * Checks the equality of the plain records MeetingState, Mode, AppSetting and ModeDraft, which
 * other tests rely on when they compare whole values. It has to cover every field exercised here,
 * without tolerance for numbers and without equating an absent value with some default.
 */
#include "Core/MeetingState.h"
#include "Core/Mode.h"
#include "Core/ModeDraft.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Everything but the volume is fixed, so two results can differ only there.
Mode modeWithVolume(double volume)
{
    return Mode { "m", "M", 0.3, { { "com.spotify.client", AppSetting { volume, false } } }, std::nullopt };
}

TEST(Records, MeetingStatesWithTheSameSetsAreEqualWhateverTheInsertionOrder)
{
    MeetingState first;
    first.apps.insert("us.zoom.xos");
    first.apps.insert("com.apple.FaceTime");
    first.tabs.insert(7);
    first.tabs.insert(1LL << 32);
    MeetingState second;
    second.tabs.insert(1LL << 32);
    second.tabs.insert(7);
    second.apps.insert("com.apple.FaceTime");
    second.apps.insert("us.zoom.xos");
    EXPECT_EQ(first, second);
    // Apps and tabs still match, so the difference must come from tabHosts.
    second.tabHosts.insert("com.google.Chrome");
    EXPECT_NE(first, second);
}

TEST(Records, ModesCompareVolumesExactly)
{
    EXPECT_EQ(modeWithVolume(0.5), modeWithVolume(0.5));
    EXPECT_NE(modeWithVolume(0.5), modeWithVolume(0.50000001));
}

TEST(Records, NaNIsNeverEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(AppSetting({ nan, false }), AppSetting({ nan, false }));
    EXPECT_NE(modeWithVolume(nan), modeWithVolume(nan));
    const Mode levelled { "m", "M", nan, {}, std::nullopt };
    // Comparing an object with itself makes sure that equality has no shortcut by address; NaN has
    // to make even that unequal.
    EXPECT_NE(levelled, levelled);
    ModeDraft draft { true, {}, { { "com.apple.Music", nan } }, std::nullopt };
    EXPECT_NE(draft, draft);
}

TEST(Records, AbsentOptionalFieldsDifferFromPresentOnes)
{
    // Absent is a value of its own: it equals neither a level of 1.0, nor an empty name, nor
    // false.
    const Mode plain { "m", "M", std::nullopt, {}, std::nullopt };
    Mode withLevel = plain;
    withLevel.duckLevel = 1.0;
    Mode withOthers = plain;
    withOthers.others = AppSetting { 1.0, false };
    EXPECT_NE(plain, withLevel);
    EXPECT_NE(plain, withOthers);

    const ModeDraft unnamed { std::nullopt, {}, {}, std::nullopt };
    EXPECT_NE(unnamed, (ModeDraft { std::nullopt, {}, {}, std::string() }));
    EXPECT_NE(unnamed, (ModeDraft { false, {}, {}, std::nullopt }));
}

} // namespace
