/*
 * Checks how metered peaks become displayed levels: a tick reads the peak cell of a tapped
 * application, shrinks it, and lets the displayed level fall more slowly until it vanishes. SetUp
 * opens the popover so that metering runs, and level() returns an empty optional for a missing
 * entry, so a vanished level differs from zero.
 */
#include "Model/MixerFixture.h"

#include <QSignalSpy>

namespace modeltest {
namespace {

class MixerMetersTest : public MixerFixture {
protected:
    void SetUp() override
    {
        addApp(1001, kMusic, "Spotify", { 11 });
        addApp(1002, kVlc, "VLC", { 12 }, false);
        mixer().setLiveIcon(false);
        start();
        mixer().setPopoverOpen(true);
        tick();
    }
    std::optional<float> level(const std::string& id) const
    {
        const auto& levels = m_mixer->meters().levels();
        const auto found = levels.find(id);
        return found == levels.end() ? std::nullopt : std::optional(found->second);
    }
};

TEST_F(MixerMetersTest, APeakFallsSmoothlyAndDisappearsAtTheFloor)
{
    peer().setPeak(kMusic, 0.5f);
    tick();
    EXPECT_FLOAT_EQ(*level(kMusic), 0.5f);
    EXPECT_FLOAT_EQ(peer().peak(kMusic), 0.3f);
    // the cell decays faster than the display, so the display's decay shows
    tick();
    EXPECT_FLOAT_EQ(*level(kMusic), 0.39f);
    EXPECT_FLOAT_EQ(peer().peak(kMusic), 0.18f);
    tick();
    EXPECT_NEAR(*level(kMusic), 0.3042f, 1e-6);
    // an application without a tap has nothing to show
    EXPECT_FALSE(level(kVlc));

    int ticks = 0;
    // From 0.5 the factor 0.78 passes the 0.003 floor after about 21 ticks; the cap of 100 ends
    // the loop if the level does not vanish.
    while (level(kMusic) && ticks < 100) {
        EXPECT_GT(*level(kMusic), 0.003f);
        tick();
        ++ticks;
    }
    EXPECT_FALSE(level(kMusic));
}

TEST_F(MixerMetersTest, LevelsArePublishedOnlyWhenTheyChange)
{
    // With boost off this stores 1.0, so 2.0 is set again once boost is allowed.
    mixer().setVolume(kMusic, 2.0);
    mixer().setAllowBoost(true);
    mixer().setVolume(kMusic, 2.0);
    tick();
    QSignalSpy published(&mixer().meters(), &Meters::levelsChanged);
    peer().setPeak(kMusic, 1.6f);
    tick();
    // a boosted level is kept as it is
    EXPECT_FLOAT_EQ(*level(kMusic), 1.6f);
    EXPECT_EQ(published.count(), 1);
    peer().setPeak(kMusic, 0.0f);
    tick(40);
    EXPECT_FALSE(level(kMusic));
    const int afterDecay = published.count();
    tick(2);
    EXPECT_EQ(published.count(), afterDecay);
}

TEST_F(MixerMetersTest, MeteringRunsOnlyWhileSomeoneLooks)
{
    peer().setPeak(kMusic, 0.5f);
    tick();
    ASSERT_TRUE(level(kMusic));

    // Either the live icon or the open popover keeps metering on; turning off the last one empties
    // the levels at once, without a tick.
    mixer().setLiveIcon(true);
    mixer().setPopoverOpen(false);
    EXPECT_TRUE(level(kMusic));

    mixer().setLiveIcon(false);
    EXPECT_TRUE(mixer().meters().levels().empty());
    peer().setPeak(kMusic, 0.5f);
    tick();
    EXPECT_TRUE(mixer().meters().levels().empty());
    // the cell is not read while nobody looks
    EXPECT_FLOAT_EQ(peer().peak(kMusic), 0.5f);
}

} // namespace
} // namespace modeltest
