/*
 * Checks the tray icon of three faders from two ends: which state a slot gets for a list of mixer
 * rows, and which pixels come out for given states. MenuBarIcon::faders turns rows, a call flag
 * and a level function into a vector of Fader values; knobY, slashed and image take such values,
 * and the image's render(ratio, dark) gives the QImage that the pixel tests sample. The
 * parameterised tests pair a case struct with a table of inputs and expected results. The tests
 * share no state, so they can run in any order.
 */
#include "UI/MenuBarIcon/MenuBarIcon.h"

#include <QColor>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using MenuBarIcon::Fader;

// The id doubles as the name, so a case can look its meter up by the same short string. A larger
// recency means more recently active.
MixerRow app(const std::string& id, bool playing, bool muted = false, double recency = 0)
{
    MixerRow row;
    row.id = id;
    row.name = id;
    row.playing = playing;
    row.setting.muted = muted;
    row.recency = recency;
    return row;
}

// ---- fader states

struct FadersCase {
    // Becomes part of the test's name, so it has to be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<MixerRow> rows;
    bool inCall;
    std::map<std::string, double> meters; // used as the level function when live is set
    bool live;
    // One state per slot from the left. The result has three entries even for fewer rows, filled
    // up with empty faders.
    std::vector<Fader> expected;
};

class FadersTest : public ::testing::TestWithParam<FadersCase> { };

TEST_P(FadersTest, States)
{
    const auto& c = GetParam();
    // Gives the two answers the icon must tell apart: nullopt means that it does not follow the
    // sound and uses its fixed heights, while 0.0 means a live icon whose application has no meter
    // or makes no sound.
    const MenuBarIcon::Level level = [&](const MixerRow& row) -> std::optional<double> {
        if (!c.live)
            return std::nullopt;
        const auto found = c.meters.find(row.id);
        return found == c.meters.end() ? 0.0 : found->second;
    };
    EXPECT_EQ(MenuBarIcon::faders(c.rows, c.inCall, level), c.expected);
}

// The expected values fix the order of the slots as well as their states: a playing application
// comes before a muted or idle one, whatever its place in the list. Live levels are rounded to the
// icon's steps: a meter of 0.5 is about -6.02 dB, and (48 - 6.02) / 48 * 18 = 15.74 rounds to 16
// of 18 steps. In a call the first fader takes the call state and the other two are off, even with
// no application at all.
INSTANTIATE_TEST_SUITE_P(Cases, FadersTest,
    ::testing::Values(FadersCase { "NoRows", {}, false, {}, false, { Fader::empty(), Fader::empty(), Fader::empty() } },
        FadersCase { "ThreeMuted", { app("a", true, true), app("b", false, true), app("c", true, true) }, false, {},
            false, { Fader::off(), Fader::off(), Fader::off() } },
        FadersCase { "OnePlayingTwoMuted", { app("m1", true, true), app("p", true), app("m2", false, true) }, false, {},
            false, { Fader::level(0.65), Fader::off(), Fader::off() } },
        FadersCase { "PlayingAndIdle", { app("idle", false), app("p", true) }, false, {}, false,
            { Fader::level(0.65), Fader::rest(), Fader::empty() } },
        // fixed heights per slot while the icon does not follow the sound
        FadersCase { "ThreePlayingFixed",
            { app("a", true, false, 3), app("b", true, false, 2), app("c", true, false, 1) }, false, {}, false,
            { Fader::level(0.65), Fader::level(0.95), Fader::level(0.35) } },
        FadersCase { "CallWithoutApplications", {}, true, {}, true, { Fader::call(0.65), Fader::off(), Fader::off() } },
        FadersCase { "CallFollowsTheFirstApplication", { app("zoom", true) }, true, { { "zoom", 1.0 } }, true,
            { Fader::call(1.0), Fader::off(), Fader::off() } },
        FadersCase { "CallWithTheIconStill", { app("zoom", true) }, true, { { "zoom", 1.0 } }, false,
            { Fader::call(0.65), Fader::off(), Fader::off() } },
        // with the moving icon on, a playing application without a meter sits at the bottom
        FadersCase { "LiveWithoutMeter", { app("p", true) }, false, {}, true,
            { Fader::level(0), Fader::empty(), Fader::empty() } },
        FadersCase { "LiveLevels", { app("a", true, false, 2), app("b", true, false, 1) }, false,
            { { "a", 1.0 }, { "b", 0.5 } }, true, { Fader::level(1.0), Fader::level(16.0 / 18), Fader::empty() } },
        // the fourth application, idle and most recent, never shows
        FadersCase { "FourthNeverShown",
            { app("idle", false, false, 9), app("a", true, false, 3), app("b", true, false, 2),
                app("c", true, false, 1) },
            false, {}, false, { Fader::level(0.65), Fader::level(0.95), Fader::level(0.35) } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MenuBarIconFaders, EqualInputsGiveEqualStates)
{
    const std::vector rows { app("a", true), app("b", false, true) };
    // A value instead of nullopt sends both calls through the live levels, where 0.42 is rounded
    // to a step, so the comparison covers computed heights and not just the fixed ones.
    const MenuBarIcon::Level level = [](const MixerRow&) { return std::optional(0.42); };
    EXPECT_EQ(MenuBarIcon::faders(rows, false, level), MenuBarIcon::faders(rows, false, level));
}

// ---- levels and geometry

struct QuantiseCase {
    double level;
    // A multiple of 1/18, the size of one step between the bottom at 0 and the top at 1.
    double expected;
};

class QuantiseTest : public ::testing::TestWithParam<QuantiseCase> { };

TEST_P(QuantiseTest, Steps)
{
    EXPECT_DOUBLE_EQ(MenuBarIcon::quantised(GetParam().level), GetParam().expected);
}

// Levels are amplitudes spread over 48 dB: 1.0 is 0 dB and the top, while 0.0035 is about -49.1 dB
// and below the range. Inputs over 1 and under 0 end at the limits, and zero has to be handled
// although its logarithm is minus infinity. In the last case the factor 1.0000001 lifts the input
// just over the half step, so rounding errors in pow and log10 cannot drop the result to 0.
INSTANTIATE_TEST_SUITE_P(Levels, QuantiseTest,
    ::testing::Values(QuantiseCase { 1.0, 1.0 }, QuantiseCase { 2.0, 1.0 }, QuantiseCase { 0.5, 16.0 / 18 },
        QuantiseCase { 0.003, 0.0 }, QuantiseCase { 0.0, 0.0 }, QuantiseCase { -1.0, 0.0 },
        // -48 dB and below is the bottom
        QuantiseCase { 0.0035, 0.0 },
        // half a step rounds away from zero: x * 18 = 0.5 at 20 log10(v) = 48 / 36 - 48
        QuantiseCase { std::pow(10.0, (48.0 / 36 - 48) / 20) * 1.0000001, 1.0 / 18 }));

TEST(MenuBarIconGeometry, KnobHeights)
{
    // The knob travels 10 points, from y 12.5 at level 0 up to 2.5 at level 1, so 0.65 gives 12.5
    // - 0.65 * 10 = 6.
    EXPECT_DOUBLE_EQ(MenuBarIcon::knobY(Fader::call(0.65)), 6.0);
    EXPECT_DOUBLE_EQ(MenuBarIcon::knobY(Fader::level(1.0)), 2.5);
    // A level over 1 stops at the top instead of pushing the knob out of the icon.
    EXPECT_DOUBLE_EQ(MenuBarIcon::knobY(Fader::level(7.0)), 2.5);
    for (const auto& bottom : { Fader::rest(), Fader::off(), Fader::empty(), Fader::level(0) })
        EXPECT_DOUBLE_EQ(MenuBarIcon::knobY(bottom), 12.5);
}

// ---- slashes and descriptions

struct SlashCase {
    std::vector<Fader> faders;
    // How many faders the slash covers, counted from the right.
    int slashed;
    const char* description;
};

class SlashTest : public ::testing::TestWithParam<SlashCase> { };

TEST_P(SlashTest, CountsAndDescribes)
{
    EXPECT_EQ(MenuBarIcon::slashed(GetParam().faders), GetParam().slashed);
    EXPECT_EQ(MenuBarIcon::image(GetParam().faders).accessibilityDescription().toStdString(), GetParam().description);
}

// The cases fit a count from the right over faders that are off or empty, which stops at the first
// one in another state and is kept only if it met one that is off. So level, off, empty gives 2,
// level, rest, empty gives 0, and an off fader to the left of playing ones adds nothing. A count
// of 3 goes with the muted text, a first fader in the call state with the call text.
INSTANTIATE_TEST_SUITE_P(Cases, SlashTest,
    ::testing::Values(SlashCase { { Fader::empty(), Fader::empty(), Fader::empty() }, 0, "Varnick" },
        SlashCase { { Fader::off(), Fader::off(), Fader::off() }, 3, "Varnick — all muted" },
        SlashCase { { Fader::level(0.5), Fader::off(), Fader::off() }, 2, "Varnick" },
        SlashCase { { Fader::level(0.5), Fader::off(), Fader::empty() }, 2, "Varnick" },
        SlashCase { { Fader::level(0.5), Fader::rest(), Fader::off() }, 1, "Varnick" },
        SlashCase { { Fader::level(0.5), Fader::rest(), Fader::empty() }, 0, "Varnick" },
        SlashCase { { Fader::off(), Fader::level(0.5), Fader::level(0.5) }, 0, "Varnick" },
        SlashCase { { Fader::off(), Fader::empty(), Fader::empty() }, 3, "Varnick — all muted" },
        SlashCase { { Fader::call(0.65), Fader::off(), Fader::off() }, 2, "Varnick — in a call" }));

// ---- pixels

// Pixels of an image drawn at ratio 2: one point is two pixels, so a point (x, y) is the pixel
// whose top-left corner is at (2x, 2y).
class IconPixels {
public:
    // Rendered once here, so the samples of a test all read the same picture.
    IconPixels(const std::vector<Fader>& faders, bool dark)
        : m_image(MenuBarIcon::image(faders).render(2, dark))
    {
    }
    QColor at(double x, double y) const
    {
        // Rounding down after doubling picks the pixel right of and below a point on a pixel
        // border: x 5 reads column 10, which covers 5.0 to 5.5 points.
        return m_image.pixelColor(static_cast<int>(std::floor(x * 2)), static_cast<int>(std::floor(y * 2)));
    }
    // The limits here and in clear() leave a band from 60 to 200 where neither holds, so a
    // half-covered edge pixel fails both checks instead of passing one by chance.
    bool opaque(double x, double y) const { return at(x, y).alpha() > 200; }
    bool clear(double x, double y) const { return at(x, y).alpha() < 60; }
    const QImage& image() const { return m_image; }

private:
    QImage m_image;
};

// Allows a difference of 3 per channel for rounding in blending and in premultiplied alpha. Alpha
// itself is not compared; opaque() and clear() are there for that.
bool near(const QColor& colour, int r, int g, int b)
{
    return std::abs(colour.red() - r) <= 3 && std::abs(colour.green() - g) <= 3 && std::abs(colour.blue() - b) <= 3;
}

TEST(MenuBarIconImage, SizeIs22By18PointsAtAnyRatio)
{
    const auto image = MenuBarIcon::image({ Fader::empty(), Fader::empty(), Fader::empty() });
    EXPECT_EQ(image.render(1, false).size(), QSize(22, 18));
    EXPECT_EQ(image.render(2, false).size(), QSize(44, 36));
    // size() counts device pixels and deviceIndependentSize() divides them by the image's own
    // device pixel ratio, so this fails if render() does not set that ratio on the image.
    EXPECT_EQ(image.render(2, false).deviceIndependentSize(), QSizeF(22, 18));
}

TEST(MenuBarIconImage, TracksKnobsAndNotchesOfTheEmptyIcon)
{
    const IconPixels icon({ Fader::empty(), Fader::empty(), Fader::empty() }, false);
    for (const double x : { 5.0, 11.0, 17.0 }) {
        // The colour alone would prove little, as a fully transparent pixel can read as 0, 0, 0
        // too; hence the check of the alpha beside it.
        EXPECT_TRUE(near(icon.at(x, 4), 0, 0, 0) && icon.opaque(x, 4)) << "track at x " << x;
        EXPECT_TRUE(icon.clear(x - 1.5, 4)) << "beside the track at x " << x;
        // the knob at the bottom (y 12.5 to 15.5), with its notch across the middle
        EXPECT_TRUE(icon.opaque(x - 2, 12.75)) << "knob at x " << x;
        // the notch is 0.7 points high: at ratio 2 it takes most of one pixel row
        EXPECT_LT(icon.at(x, 14).alpha(), 128) << "notch at x " << x;
        EXPECT_TRUE(icon.opaque(x, 15)) << "knob below the notch at x " << x;
    }
    EXPECT_TRUE(MenuBarIcon::image({ Fader::empty(), Fader::empty(), Fader::empty() }).isTemplate());
}

TEST(MenuBarIconSnap, EdgesGoToTheNearestPixelAndKeepOne)
{
    struct Case {
        QRectF points;
        qreal ratio;
        QRectF expected;
    };
    // Edges are rounded one by one and the size follows from them. At a ratio of 1 the notch runs
    // from 13.65 to 14.35, both edges round to 14, and the lost height is raised to one pixel. At
    // 2 the edges are 27.3 and 28.7 pixels, which round to 27 and 29, so in points it starts at
    // 13.5 and is 1 high.
    const Case cases[] = {
        { { 4.5, 2.5, 1, 13 }, 1, { 5, 3, 1, 13 } }, // a track between two columns goes onto one
        { { 4.5, 2.5, 1, 13 }, 2, { 4.5, 2.5, 1, 13 } }, // already on the grid at a ratio of 2
        { { 3.5, 13.65, 3, 0.7 }, 1, { 4, 14, 3, 1 } }, // a notch thinner than a pixel keeps one
        { { 3.5, 13.65, 3, 0.7 }, 2, { 3.5, 13.5, 3, 1 } },
        { { 2.5, 6, 5, 3 }, 1, { 3, 6, 5, 3 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarIcon::snapped(c.points, c.ratio), c.expected)
            << c.points.x() << "," << c.points.y() << " @" << c.ratio;
}

// Most trays draw at a ratio of 1: every line fills whole pixels, in full contrast.
TEST(MenuBarIconImage, AtARatioOfOneTracksAndKnobsAreCrisp)
{
    // The resting knobs start at y 12.5 and have to be snapped to row 13, while the third starts
    // at y 6, already on a pixel row, so both situations are covered.
    const QImage image = MenuBarIcon::image({ Fader::rest(), Fader::rest(), Fader::level(0.65) }).render(1, false);
    const auto alpha = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    for (const int column : { 5, 11, 17 }) {
        EXPECT_EQ(alpha(column, 4), 255) << "track in column " << column;
        EXPECT_EQ(alpha(column - 1, 4), 0) << "left of the track in column " << column;
        EXPECT_EQ(alpha(column + 1, 4), 0) << "right of the track in column " << column;
    }
    // a knob at rest fills rows 13 to 15 and five columns around its track, the notch the middle row
    for (const int column : { 5, 11 }) {
        EXPECT_EQ(alpha(column, 13), 255) << column;
        EXPECT_EQ(alpha(column, 15), 255) << column;
        EXPECT_EQ(alpha(column - 2, 14), 255) << column;
        EXPECT_EQ(alpha(column + 2, 14), 255) << column;
        for (int notch = column - 1; notch <= column + 1; ++notch)
            EXPECT_EQ(alpha(notch, 14), 0) << notch;
        EXPECT_EQ(alpha(column - 2, 12), 0) << "above the knob " << column;
        EXPECT_EQ(alpha(column - 2, 16), 0) << "below the knob " << column;
    }
    // the third knob at y 6: rows 6 to 8 (its corners are rounded), its notch across row 7
    EXPECT_EQ(alpha(16, 6), 255);
    EXPECT_EQ(alpha(16, 8), 255);
    // Column 15 is the knob's left edge. The notch spans columns 16 to 18 and must leave it whole.
    EXPECT_EQ(alpha(15, 7), 255);
    EXPECT_EQ(alpha(16, 7), 0);
    EXPECT_EQ(alpha(16, 5), 0);
    EXPECT_EQ(alpha(16, 9), 0);
}

TEST(MenuBarIconImage, KnobStandsAtItsLevel)
{
    // A level of 1 puts the knob at y 2.5 to 5.5. The samples lie 2 points left of a track's
    // centre, where the knob reaches but the track does not, so the track cannot be mistaken for
    // it.
    const IconPixels top({ Fader::level(1.0), Fader::rest(), Fader::rest() }, false);
    EXPECT_TRUE(top.opaque(3, 2.75)) << "knob at the top";
    EXPECT_TRUE(top.clear(3, 12.75)) << "nothing left at the bottom";
    EXPECT_TRUE(top.opaque(9, 12.75)) << "the second knob rests at the bottom";
    EXPECT_TRUE(top.clear(9, 2.75));
}

TEST(MenuBarIconImage, SlashCutsAGapAndDrawsALine)
{
    const IconPixels plain({ Fader::empty(), Fader::empty(), Fader::empty() }, false);
    const IconPixels slashed({ Fader::off(), Fader::off(), Fader::off() }, false);
    // the long slash runs from (2.5, 16.2) to (19.5, 1.8): on it at x 11, and 1.2 points across it at x 17
    const double onLineY = 16.2 - (11 - 2.5) / 17 * 14.4;
    // x 11 is halfway along the slash, where it passes y 16.2 - 8.5 / 17 * 14.4 = 9.
    EXPECT_TRUE(slashed.opaque(10.75, onLineY)) << "the slash line";
    EXPECT_TRUE(near(slashed.at(10.75, onLineY), 0, 0, 0));
    const double lineAt17 = 16.2 - (17 - 2.5) / 17 * 14.4;
    // The 1.2 points are measured at right angles to the slash, so dividing by the cosine of its
    // slope turns them into a vertical distance: 1.2 / 0.763 = 1.57. The sample is then at y 5.49,
    // below the line at 3.92.
    const double gapY = lineAt17 + 1.2 / (17.0 / std::hypot(17.0, 14.4));
    EXPECT_TRUE(plain.opaque(17, gapY)) << "the track is there without a slash";
    EXPECT_TRUE(slashed.clear(17, gapY)) << "the gap beside the slash";
}

TEST(MenuBarIconImage, CallIsOrangeInFullColour)
{
    const std::vector faders { Fader::call(0.65), Fader::off(), Fader::off() };
    // A template takes its colour from the tray, so an icon that has to keep its orange cannot be
    // one.
    EXPECT_FALSE(MenuBarIcon::image(faders).isTemplate());
    const IconPixels light(faders, false);
    EXPECT_TRUE(near(light.at(5, 3), 255, 90, 31)) << "orange first track";
    EXPECT_TRUE(near(light.at(3, 6.25), 255, 90, 31)) << "orange first knob at y 6";
    EXPECT_TRUE(near(light.at(11, 3), 0, 0, 0)) << "black second track";
    const IconPixels dark(faders, true);
    EXPECT_TRUE(near(dark.at(11, 3), 255, 255, 255)) << "white second track on a dark tray";
    EXPECT_TRUE(near(dark.at(5, 3), 255, 90, 31));
}

TEST(MenuBarIconImage, TemplateTakesTheTraysForeground)
{
    const IconPixels dark({ Fader::rest(), Fader::rest(), Fader::rest() }, true);
    EXPECT_TRUE(near(dark.at(5, 4), 255, 255, 255));
    EXPECT_TRUE(dark.opaque(5, 4));
}

} // namespace
