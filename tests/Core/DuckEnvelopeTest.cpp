/*
 * Steps a DuckEnvelope through simulated time and checks the path of its value: down to a target
 * in half a second, a hold of two seconds once the target is higher, then a rise over one second.
 * Each call to step returns the new value and carries state to the next call in value, quietFor
 * and riseFrom, which the tests also set or read directly. The number and order of calls therefore
 * matter, while no real time passes.
 */
#include "Core/DuckEnvelope.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// In seconds: 10 ticks make the half second of lowering, 40 the hold and 20 the rise.
constexpr double kTick = 0.05;
// Absorbs the rounding that repeated additions build up. Where the envelope clamps onto a level or
// holds it, the tests compare exactly instead.
constexpr double kClose = 1e-12;

DuckEnvelope loweredTo(double value)
{
    DuckEnvelope envelope;
    envelope.value = value;
    return envelope;
}

TEST(DuckEnvelope, LowersInTenTicksWithoutOvershooting)
{
    DuckEnvelope envelope;
    for (int tick = 1; tick <= 10; ++tick) {
        const double value = envelope.step(0.3, kTick);
        // The distance is 0.7 and is covered in ten ticks, hence 0.07 for each.
        EXPECT_NEAR(value, 1.0 - 0.07 * tick, kClose) << tick;
        EXPECT_GE(value, 0.3) << tick;
    }
    // rounding leaves the tenth tick a few ulps above 0.3; the next one clamps onto it
    EXPECT_EQ(envelope.step(0.3, kTick), 0.3);
    EXPECT_EQ(envelope.step(0.3, kTick), 0.3);
}

TEST(DuckEnvelope, LoweringToAnyLevelTakesHalfASecond)
{
    for (const double target : { 0.0, 0.2, 0.5, 0.95 }) {
        DuckEnvelope envelope;
        for (int tick = 1; tick <= 9; ++tick)
            envelope.step(target, kTick);
        // After nine of the ten ticks a tenth of the way is left: for a target of 0.2 that is 0.2
        // + 0.8 * 0.1 = 0.28.
        EXPECT_NEAR(envelope.value, target + (1.0 - target) * 0.1, kClose) << target;
        envelope.step(target, kTick);
        EXPECT_NEAR(envelope.value, target, kClose) << target;
        EXPECT_EQ(envelope.step(target, kTick), target) << target;
    }
}

TEST(DuckEnvelope, HoldsTwoSecondsThenRisesInOne)
{
    DuckEnvelope envelope = loweredTo(0.3);
    // 39 ticks are 1.95 s, just short of the hold. The fortieth completes it and already takes the
    // first step up, to 0.335.
    for (int tick = 1; tick <= 39; ++tick)
        ASSERT_EQ(envelope.step(1.0, kTick), 0.3) << tick;
    for (int tick = 40; tick <= 58; ++tick) {
        const double value = envelope.step(1.0, kTick);
        EXPECT_NEAR(value, 0.3 + 0.035 * (tick - 39), kClose) << tick;
        EXPECT_LT(value, 1.0) << tick;
    }
    // Tick 59 is the twentieth of the rise and must land on 1.0 exactly.
    EXPECT_EQ(envelope.step(1.0, kTick), 1.0);
    EXPECT_EQ(envelope.step(1.0, kTick), 1.0);
}

struct SmallRise {
    double from;
    double upSeconds;
    double perTick;
    int withinTicks; // the last tick may only clamp a rounding remainder
};

TEST(DuckEnvelope, SmallGapsRiseAtTheMinimumSpeed)
{
    // A rise spread over upSeconds would gain only 0.00025 a tick from 0.995, yet 0.0005 is
    // expected, so the gap of 0.005 closes in 10 ticks, or 11 with a remainder. Doubling upSeconds
    // halves the minimum. From 0.9999 the gap is smaller than one step and closes at once.
    const SmallRise cases[] = {
        { 0.99, 1.0, 0.0005, 21 },
        { 0.995, 1.0, 0.0005, 11 },
        { 0.995, 2.0, 0.00025, 21 },
        { 0.9999, 1.0, 0.0001, 1 },
    };
    for (const SmallRise& c : cases) {
        DuckEnvelope envelope = loweredTo(c.from);
        envelope.upSeconds = c.upSeconds;
        for (int tick = 1; tick <= 39; ++tick)
            envelope.step(1.0, kTick);
        ASSERT_EQ(envelope.value, c.from);
        int ticks = 0;
        // The bound ends the loop should the value ever stop rising.
        while (envelope.value < 1.0 && ticks < 1000) {
            const double before = envelope.value;
            envelope.step(1.0, kTick);
            ++ticks;
            // The tick that reaches 1.0 is left out, as clamping may make it shorter.
            if (envelope.value < 1.0) {
                ASSERT_NEAR(envelope.value - before, c.perTick, kClose) << c.from << " tick " << ticks;
            }
        }
        EXPECT_LE(ticks, c.withinTicks) << c.from << " up " << c.upSeconds;
        EXPECT_EQ(envelope.value, 1.0);
    }
}

TEST(DuckEnvelope, ATargetEqualToTheValueRestartsTheHold)
{
    DuckEnvelope envelope = loweredTo(0.3);
    // 1.5 s of the hold have passed here; the equal target throws them away, so 39 more ticks must
    // still hold.
    for (int tick = 1; tick <= 30; ++tick)
        envelope.step(1.0, kTick);
    EXPECT_EQ(envelope.step(0.3, kTick), 0.3);
    EXPECT_EQ(envelope.quietFor, 0.0);
    for (int tick = 1; tick <= 39; ++tick)
        ASSERT_EQ(envelope.step(1.0, kTick), 0.3) << tick;
    EXPECT_GT(envelope.step(1.0, kTick), 0.3);
    ASSERT_EQ(envelope.riseFrom, 0.3);

    // mid-rise: the next rise starts over from the level reached
    const double reached = envelope.step(envelope.value, kTick);
    EXPECT_FALSE(envelope.riseFrom);
    EXPECT_EQ(envelope.quietFor, 0.0);
    for (int tick = 1; tick <= 39; ++tick)
        ASSERT_EQ(envelope.step(1.0, kTick), reached) << tick;
    // The step is scaled to the new gap: from 0.335 it is 0.665 * 0.05 = 0.03325, not the earlier
    // 0.035.
    EXPECT_NEAR(envelope.step(1.0, kTick), reached + (1.0 - reached) * kTick, kClose);
    EXPECT_EQ(envelope.riseFrom, reached);
}

TEST(DuckEnvelope, LoweringCancelsHoldAndRise)
{
    DuckEnvelope envelope = loweredTo(0.3);
    for (int tick = 1; tick <= 45; ++tick)
        envelope.step(1.0, kTick);
    const double risen = envelope.value;
    ASSERT_GT(risen, 0.3);
    // After six steps up the value is near 0.51. Lowering still takes 0.07 a tick, because the
    // speed comes from the distance between 1.0 and the target and not from the value's own
    // distance to it.
    EXPECT_NEAR(envelope.step(0.3, kTick), risen - 0.07, kClose);
    EXPECT_FALSE(envelope.riseFrom);
    EXPECT_EQ(envelope.quietFor, 0.0);
}

TEST(DuckEnvelope, NaNTargetsLeaveTheValueAndRestartTheHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DuckEnvelope envelope = loweredTo(0.3);
    for (int tick = 1; tick <= 45; ++tick)
        envelope.step(1.0, kTick);
    const double risen = envelope.value;
    // NaN compares false with everything, so neither lowering nor rising may apply; the value has
    // to stay exactly as it was.
    EXPECT_EQ(envelope.step(nan, kTick), risen);
    EXPECT_EQ(envelope.quietFor, 0.0);
    EXPECT_FALSE(envelope.riseFrom);
    EXPECT_EQ(envelope.step(1.0, kTick), risen);
}

} // namespace
