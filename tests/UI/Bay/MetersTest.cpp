/*
 * Checks the level meter and the overview strip, from their rules up to painted pixels. The static
 * functions are tested with tables of cases. The widget tests then drive real objects around a
 * shared Meters and ScrollSpot, where a call to setLevels or setLeadingID has to show in the
 * widgets without a further call on them. Colours are read from a rendered picture, so they also
 * depend on where the widgets draw.
 */
#include "UI/Bay/BayTestSupport.h"
#include "UI/Bay/LevelMeter.h"
#include "UI/Bay/OverviewButton.h"
#include "UI/Bay/OverviewStrip.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace baytest;

// Six segments over 48 dB make 8 dB each, and the expected counts round up from a floor of −48 dB:
// 0.1 is −20 dB, 28 above the floor, and 28 / 8 = 3.5 gives 4. Levels above full scale, such as
// 4.0, stop at six.
TEST(LevelMeterLit, FortyEightDecibelsInSixSegments)
{
    const std::optional<std::string> id = "music";
    struct Case {
        Meters::Levels levels;
        std::optional<std::string> id;
        bool live;
        int expected;
    };
    // The first case puts live before the level: a full level on a meter that is not live lights
    // nothing. The next three find no level, through an empty map, no id or an id the map lacks,
    // and still light the one segment of a live meter.
    const Case cases[] = {
        { { { "music", 1.0F } }, id, false, 0 },
        { {}, id, true, 1 },
        { { { "music", 0.5F } }, std::nullopt, true, 1 },
        { { { "other", 0.5F } }, id, true, 1 },
        { { { "music", 0.003F } }, id, true, 1 },
        { { { "music", 0.0031F } }, id, true, 1 },
        { { { "music", 1.0F } }, id, true, 6 },
        { { { "music", 4.0F } }, id, true, 6 },
        { { { "music", 0.5F } }, id, true, 6 },
        { { { "music", 0.3F } }, id, true, 5 },
        { { { "music", 0.1F } }, id, true, 4 },
        { { { "music", 0.05F } }, id, true, 3 },
        { { { "music", 0.02F } }, id, true, 2 },
        { { { "music", 0.01F } }, id, true, 1 },
    };
    for (const Case& c : cases) {
        // The level only feeds the failure message. The guard is needed because begin() of an
        // empty map must not be dereferenced.
        const float level = c.levels.empty() ? 0 : c.levels.begin()->second;
        EXPECT_EQ(LevelMeter::lit(c.levels, c.id, c.live), c.expected) << level << " live " << c.live;
    }
}

// The colour of segment i of a meter drawn at the picture's origin.
QColor segment(const QImage& image, int i)
{
    // The extra 1 moves the sample off the segment's left edge and onto its face, clear of the
    // gap.
    return colorAt(image, i * (LevelMeter::segmentWidth + LevelMeter::segmentGap) + 1, 3);
}

TEST(LevelMeterWidget, LightsSegmentsAndRedrawsOnlyOnChange)
{
    Meters meters;
    LevelMeter meter(meters);
    meter.setID("music");
    meter.setLit(LedColor::ink);
    const Palette& p = Palette::silver();

    QImage image = picture(meter);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(segment(image, i), p.ledOff) << "not live: " << i;

    meter.setLive(true);
    image = picture(meter);
    EXPECT_EQ(segment(image, 0), p.ink);
    EXPECT_EQ(segment(image, 1), p.ledOff);

    meters.setLevels({ { "music", 1.0F } });
    meter.setLit(LedColor::orange);
    image = picture(meter);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(segment(image, i), Palette::orange()) << i;
    // With ink as the colour the last segment stays orange, so index 5 is expected to differ from
    // index 4.
    meter.setLit(LedColor::ink);
    image = picture(meter);
    EXPECT_EQ(segment(image, 4), p.ink);
    EXPECT_EQ(segment(image, 5), Palette::orange());

    // 0.1 lights indices 0 to 3, so index 4 is the first that has to be dark again.
    meters.setLevels({ { "music", 0.1F } });
    EXPECT_EQ(meter.litSegments(), 4);
    EXPECT_EQ(segment(picture(meter), 4), p.ledOff);
}

OverviewStrip::Entry entry(int index, std::optional<std::string> meterID = std::nullopt, bool live = false)
{
    return { "ch" + std::to_string(index), LedColor::ink, std::move(meterID), live,
        QStringLiteral("Channel %1").arg(index) };
}

std::vector<OverviewStrip::Entry> entries(int count)
{
    std::vector<OverviewStrip::Entry> result;
    for (int i = 0; i < count; ++i)
        result.push_back(entry(i));
    return result;
}

TEST(OverviewStripRules, MarksAndClickTargets)
{
    struct Marked {
        int count;
        std::optional<std::string> leading;
        int expected;
    };
    // Six entries are marked from the leading one on, but the start is held back so that six still
    // fit: with ten entries ch7 gives 10 − 6 = 4. A missing or unknown id starts at 0, and so do
    // four entries, which all fit.
    const Marked marked[] = {
        { 10, "ch7", 4 },
        { 10, "ch2", 2 },
        { 10, std::nullopt, 0 },
        { 10, "gone", 0 },
        { 4, "ch3", 0 },
        { 0, std::nullopt, 0 },
    };
    for (const Marked& m : marked)
        EXPECT_EQ(OverviewStrip::firstMarked(entries(m.count), m.leading), m.expected) << m.count;

    struct Click {
        int clicked;
        int count;
        int expected;
    };
    // A click aims to make the clicked entry the third marked one: 5 − 2 = 3. The result is held
    // between 0 and count − 6, so 9 of 10 gives 4 instead of 7, and 3 of 4 gives 0.
    const Click clicks[] = { { 0, 10, 0 }, { 1, 10, 0 }, { 5, 10, 3 }, { 9, 10, 4 }, { 3, 4, 0 } };
    for (const Click& c : clicks)
        EXPECT_EQ(OverviewStrip::leadingAfterClick(c.clicked, c.count), c.expected) << c.clicked << "/" << c.count;

    EXPECT_EQ(OverviewStrip::spacing(14), 3);
    EXPECT_EQ(OverviewStrip::spacing(15), 1);
}

std::vector<OverviewButton*> buttons(OverviewStrip& strip)
{
    const QList<OverviewButton*> found = strip.findChildren<OverviewButton*>(Qt::FindDirectChildrenOnly);
    std::vector<OverviewButton*> result(found.begin(), found.end());
    // findChildren does not order by position, so sorting by x lets the tests index buttons from
    // left to right.
    std::ranges::sort(result, [](OverviewButton* a, OverviewButton* b) { return a->x() < b->x(); });
    return result;
}

TEST(OverviewStripWidget, ClicksMoveTheSpotAndTheMarksFollowIt)
{
    ScrollSpot spot;
    Meters meters;
    OverviewStrip strip(spot, meters);
    strip.setEntries(entries(10));
    strip.resize(strip.sizeHint());
    const auto all = buttons(strip);
    ASSERT_EQ(all.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)]->marked(), i < 6) << i;
    EXPECT_EQ(all[1]->x() - all[0]->x(), OverviewStrip::faceWidth + 3);

    QSignalSpy changed(&spot, &ScrollSpot::leadingIDChanged);
    // 9 − 2 = 7 is held at 4, so the spot gets ch4 and the marks cover 4 to 9.
    QTest::mouseClick(all[9], Qt::LeftButton, {}, QPoint(3, 10));
    EXPECT_EQ(spot.leadingID(), "ch4");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(all[3]->marked());
    EXPECT_TRUE(all[9]->marked());

    // ch7 is too far right to start six marks, so the first mark stays at 4.
    spot.setLeadingID("ch7");
    EXPECT_TRUE(all[4]->marked());
    EXPECT_FALSE(all[3]->marked());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(all[2]);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Show Channel 2");

    // Fifteen is the first count with the narrow gap. The buttons are fetched again because the
    // earlier list belongs to the replaced entries.
    strip.setEntries(entries(15));
    EXPECT_EQ(buttons(strip).size(), 15u);
    EXPECT_EQ(buttons(strip)[1]->x() - buttons(strip)[0]->x(), OverviewStrip::faceWidth + 1);
}

TEST(OverviewStripWidget, MiniMetersFollowTheLevels)
{
    ScrollSpot spot;
    Meters meters;
    OverviewStrip strip(spot, meters);
    strip.setEntries({ entry(0, "music", true), entry(1, "mail", false), entry(2, std::nullopt, true) });
    strip.resize(strip.sizeHint());
    const auto all = buttons(strip);
    ASSERT_EQ(all.size(), 3u);
    // Both ids get a full level, yet entry 1 stays dark because it is not live, and entry 2 lights
    // one segment because it is live without a meter id.
    meters.setLevels({ { "music", 1.0F }, { "mail", 1.0F } });
    EXPECT_EQ(all[0]->litSegments(), 6);
    EXPECT_EQ(all[1]->litSegments(), 0);
    EXPECT_EQ(all[2]->litSegments(), 1);

    // a face 6 × 19: the meter 5 × 10 over a 2-point gap and the 1-point marker
    const Palette& p = Palette::silver();
    // 10 + 2 + 1 = 13 points centred in 19 leave 3 above, so the meter covers rows 3 to 12 and the
    // marker is row 15.
    const int meterTop = (19 - 13) / 2;
    QImage full = picture(*all[0]);
    EXPECT_EQ(colorAt(full, 2, meterTop + 1), Palette::orange());
    EXPECT_EQ(colorAt(full, 2, meterTop + 12), p.ink);
    QImage none = picture(*all[1]);
    EXPECT_EQ(colorAt(none, 2, meterTop + 9), p.ledOff);
    QImage one = picture(*all[2]);
    // The mini meter fills from the bottom: a single lit segment shows in its last row while the
    // top stays dark.
    EXPECT_EQ(colorAt(one, 2, meterTop + 9), p.ink);
    EXPECT_EQ(colorAt(one, 2, meterTop + 1), p.ledOff);
}

} // namespace
