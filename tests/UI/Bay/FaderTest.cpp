#include "UI/Bay/BayTestSupport.h"
#include "UI/Bay/VFader.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace baytest;

TEST(FaderValueAt, DragRuleWithDetentAndHundredths)
{
    struct Case {
        double y;
        double travel;
        double max;
        double expected;
    };
    const Case cases[] = {
        { 0, 120, 1, 1 }, // above the first cap centre: the top
        { 5.9, 120, 2, 2 },
        { 126, 120, 1, 0 }, // the last cap centre
        { 500, 120, 2, 0 }, // below the column
        { 66, 120, 1, 0.5 },
        { 6 + 120 * 0.03, 120, 1, 0.97 }, // no detent at max 1
        { 6 + 60 * (1 - 0.47), 60, 2, 0.94 },
        { 6 + 60 * (1 - 0.49), 60, 2, 1 }, // 0.98 before rounding: held at 100 %
        { 6 + 60 * (1 - 0.52), 60, 2, 1 }, // 1.04
        { 6 + 60 * (1 - 0.53), 60, 2, 1.06 },
        { 6 + 120 * (1 - 0.123), 120, 1, 0.12 },
        { 6 + 120 * (1 - 0.125), 120, 1, 0.13 }, // halves away from zero
        { 3, 0, 1, 1 }, // a fader too short for travel divides by one
        { 6.5, -4, 2, 1 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VFader::valueAt(c.y, c.travel, c.max), c.expected, 1e-9) << c.y << " " << c.travel << " " << c.max;

    // every hundredth is reachable without a detent
    for (int y = 0; y <= 1206; ++y) {
        const double v = VFader::valueAt(y, 1200, 1);
        EXPECT_NEAR(v * 100, std::round(v * 100), 1e-9);
    }
    EXPECT_NEAR(VFader::valueAt(6 + 1200 * 0.01, 1200, 1), 0.99, 1e-9);
}

TEST(FaderGeometry, CapAndScale)
{
    EXPECT_DOUBLE_EQ(VFader::capTop(1, 1, 120), 0);
    EXPECT_DOUBLE_EQ(VFader::capTop(0, 2, 120), 120);
    EXPECT_DOUBLE_EQ(VFader::capTop(1, 2, 120), 60);
    EXPECT_DOUBLE_EQ(VFader::capTop(1.5, 1, 120), 0); // above the scale: at the top
    EXPECT_EQ(VFader::tickLengths(2), (std::vector<int> { 8, 4, 8, 4, 8 }));
    EXPECT_EQ(VFader::tickLengths(1), (std::vector<int> { 8, 4, 8 }));
}

// A fader whose owner writes back every value it reports, as a strip does through the Mixer.
struct BoundFader {
    BoundFader(double value, double max)
    {
        fader.setFixedHeight(132);
        fader.setScaleMax(max);
        fader.setShownValue(value);
        fader.setLabel("Music volume");
        QObject::connect(&fader, &VFader::valueEdited, [this](double v) {
            edits.push_back(v);
            fader.setShownValue(v);
        });
    }
    VFader fader;
    std::vector<double> edits;
};

TEST(FaderWidget, APressMovesAtOnceAndEveryMoveWrites)
{
    BoundFader bound(0.3, 1);
    press(bound.fader, QPointF(20, 6));
    EXPECT_EQ(bound.edits, std::vector<double> { 1.0 });
    EXPECT_DOUBLE_EQ(bound.fader.shownValue(), 1.0);
    moveTo(bound.fader, QPointF(40, 66)); // off the column sideways: still the drag
    moveTo(bound.fader, QPointF(20, 300));
    release(bound.fader, QPointF(20, 300));
    moveTo(bound.fader, QPointF(20, 30)); // after the release nothing follows the pointer
    EXPECT_EQ(bound.edits, (std::vector<double> { 1.0, 0.5, 0.0 }));

    // the printed scale beside the column takes no presses
    press(bound.fader, QPointF(4, 66));
    EXPECT_EQ(bound.edits.size(), 3u);

    // a disabled fader ignores the pointer
    bound.fader.setEnabled(false);
    press(bound.fader, QPointF(20, 66));
    EXPECT_EQ(bound.edits.size(), 3u);
}

TEST(FaderWidget, BoostedDragHoldsAtHundredPercent)
{
    BoundFader bound(1.5, 2);
    // travel 120: y = 6 + 120 × (1 − v / 2)
    press(bound.fader, QPointF(20, 6 + 120 * (1 - 1.04 / 2)));
    moveTo(bound.fader, QPointF(20, 6 + 120 * (1 - 1.06 / 2)));
    moveTo(bound.fader, QPointF(20, 6 + 120 * (1 - 0.951 / 2)));
    ASSERT_EQ(bound.edits.size(), 3u);
    EXPECT_DOUBLE_EQ(bound.edits[0], 1.0);
    EXPECT_DOUBLE_EQ(bound.edits[1], 1.06);
    EXPECT_DOUBLE_EQ(bound.edits[2], 1.0);
}

TEST(FaderWidget, WithoutAnOwnerWritingBackItStaysPut)
{
    VFader fader;
    fader.setFixedHeight(132);
    fader.setShownValue(0.4);
    std::vector<double> edits;
    QObject::connect(&fader, &VFader::valueEdited, [&](double v) { edits.push_back(v); });
    press(fader, QPointF(20, 6));
    EXPECT_EQ(edits, std::vector<double> { 1.0 });
    EXPECT_DOUBLE_EQ(fader.shownValue(), 0.4);
}

TEST(FaderWidget, CapColoursAndPosition)
{
    VFader fader;
    fader.setFixedHeight(132);
    fader.setShownValue(0.5);
    const Palette& p = Palette::silver();
    // travel 120, cap top 60: cap 60…72 across x 11…33, groove 5…7 below its top across x 15…29
    QImage image = picture(fader);
    EXPECT_EQ(colorAt(image, 13, 63), p.cap);
    EXPECT_EQ(colorAt(image, 22, 66), p.groove);
    EXPECT_EQ(colorAt(image, 22, 30), p.slot); // the slot above the cap
    EXPECT_LT(colorAt(image, 13, 72).lightness(), colorAt(image, 13, 100).lightness()); // the shadow under the cap
    EXPECT_EQ(colorAt(image, 7, 6), p.label); // the 100 % tick, level with the cap centre at 100 %
    EXPECT_EQ(colorAt(image, 7, 125), p.label); // the 0 % tick

    fader.setAccent(true);
    fader.setShownValue(1.5); // above the scale's top
    image = picture(fader);
    EXPECT_EQ(colorAt(image, 13, 3), Palette::orange());
    EXPECT_EQ(colorAt(image, 22, 6), Palette::orangeGroove());

    // five ticks when boost is allowed: the middle one (100 %) is long and lines up with 1.0
    fader.setScaleMax(2);
    image = picture(fader);
    EXPECT_EQ(colorAt(image, 0, 66), p.label);
    EXPECT_NE(colorAt(image, 3, 36), p.label); // 150 %: a short tick
    EXPECT_EQ(colorAt(image, 5, 36), p.label);
}

TEST(FaderAccessibility, ASliderNamedByItsLabelSpeakingPercent)
{
    BoundFader bound(0.5, 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bound.fader);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Music volume");
    EXPECT_EQ(accessible->text(QAccessible::Value), "50%");
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.05);

    // steps from assistive technology are written as they come, not snapped to hundredths
    value->setCurrentValue(0.553);
    EXPECT_EQ(bound.edits, std::vector<double> { 0.553 });
    EXPECT_EQ(accessible->text(QAccessible::Value), "55%");

    // keys step by 5 %
    bound.fader.setShownValue(0.5);
    QTest::keyClick(&bound.fader, Qt::Key_Up);
    ASSERT_EQ(bound.edits.size(), 2u);
    EXPECT_DOUBLE_EQ(bound.edits[1], 0.55);

    // a value that is not a number is written as 0
    value->setCurrentValue(std::nan(""));
    ASSERT_EQ(bound.edits.size(), 3u);
    EXPECT_EQ(bound.edits[2], 0.0);

    // a value beyond the scale is spoken as it is; one asked beyond it is reported at its top
    bound.fader.setShownValue(1.5);
    EXPECT_EQ(accessible->text(QAccessible::Value), "150%");
    value->setCurrentValue(1.7);
    ASSERT_EQ(bound.edits.size(), 4u);
    EXPECT_EQ(bound.edits[3], 1.0);

    // the slider's increase and decrease actions step by 5 % from the value shown, unsnapped
    bound.fader.setShownValue(0.42);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_EQ(bound.edits.size(), 6u);
    EXPECT_NEAR(bound.edits[4], 0.47, 1e-9);
    EXPECT_NEAR(bound.edits[5], 0.42, 1e-9);
}

} // namespace
