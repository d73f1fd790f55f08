#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(HFaderGeometry, TheKnobCentreFollowsThePointerWithinTheRange)
{
    struct Case {
        qreal x;
        qreal width;
        double expected;
    };
    const Case cases[] = {
        { 6, 180, 0.1 }, // the knob's centre at the left end
        { 0, 180, 0.1 },
        { -40, 180, 0.1 },
        { 174, 180, 0.8 }, // w - 6
        { 179, 180, 0.8 },
        { 400, 180, 0.8 },
        { 90, 180, 0.45 }, // the middle, before any rounding
        { 6 + 168 * 0.5 / 0.7, 180, 0.6 },
        // too narrow to travel: the position is taken as it is, still clamped
        { 6.5, 13, 0.1 + 0.5 * 0.7 },
        { 9, 13, 0.8 },
        { 6.25, 12, 0.1 + 0.25 * 0.7 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HFader::valueAt(c.x, c.width, 0.1, 0.8), c.expected, 1e-9) << c.x << " in " << c.width;
}

TEST(HFaderGeometry, AValueOutsideTheRangeParksTheKnobAtTheNearerEnd)
{
    const std::pair<double, qreal> cases[] = {
        { 0.1, 0 },
        { 0.8, 168 },
        { 0.45, 84 },
        { 0.0, 0 },
        { -3, 0 },
        { 0.95, 168 },
    };
    for (const auto& [value, offset] : cases)
        EXPECT_NEAR(HFader::knobOffset(value, 0.1, 0.8, 180), offset, 1e-9) << value;
}

TEST(HFaderGeometry, EightTicksFromEdgeToEdgeEveryThirdOneLong)
{
    const qreal lefts[] = { 0, 25.571428571428573, 51.142857142857146, 76.71428571428571, 102.28571428571429,
        127.85714285714286, 153.42857142857142, 179 };
    const qreal heights[] = { 6, 3, 3, 6, 3, 3, 6, 3 };
    ASSERT_EQ(HFader::tickCount, 8);
    for (int i = 0; i < HFader::tickCount; ++i) {
        EXPECT_NEAR(HFader::tickLeft(i, 180), lefts[i], 1e-9) << i;
        EXPECT_EQ(HFader::tickHeight(i), heights[i]) << i;
    }
    // the last tick's pixel is the fader's last column, whatever the width
    EXPECT_DOUBLE_EQ(HFader::tickLeft(7, 50), 49);
}

class HFaderTest : public ::testing::Test {
protected:
    HFaderTest() { m_fader.setFixedSize(180, 30); }
    HFader m_fader { 0.1, 0.8, QStringLiteral("Level") };
    QSignalSpy m_edits { &m_fader, &HFader::valueEdited };
};

TEST_F(HFaderTest, AClickAndADragReportValuesWithoutRounding)
{
    QTest::mousePress(&m_fader, Qt::LeftButton, {}, QPoint(90, 11));
    ASSERT_EQ(m_edits.size(), 1);
    EXPECT_DOUBLE_EQ(m_edits.at(0).at(0).toDouble(), 0.45);
    QTest::mouseMove(&m_fader, QPoint(500, 11));
    QTest::mouseRelease(&m_fader, Qt::LeftButton, {}, QPoint(500, 11));
    ASSERT_GE(m_edits.size(), 2);
    EXPECT_DOUBLE_EQ(m_edits.last().at(0).toDouble(), 0.8);
    // the fader shows what its owner gives back, not what it reported
    EXPECT_DOUBLE_EQ(m_fader.shownValue(), 0.1);

    // below the 22-point stack (on the ticks) a click takes no value
    m_edits.clear();
    QTest::mousePress(&m_fader, Qt::LeftButton, {}, QPoint(90, 26));
    EXPECT_EQ(m_edits.size(), 0);
}

// Whether two colours agree to the rounding of the raster engine (one step of 255 per channel).
bool sameColour(const QColor& drawn, const QColor& expected)
{
    return std::abs(drawn.red() - expected.red()) <= 1 && std::abs(drawn.green() - expected.green()) <= 1
        && std::abs(drawn.blue() - expected.blue()) <= 1 && std::abs(drawn.alpha() - expected.alpha()) <= 1;
}

TEST_F(HFaderTest, TheGrooveTicksAndKnobAreDrawnInTheGivenLook)
{
    m_fader.setShownValue(0.45);
    for (const Palette* p : { &Palette::silver(), &Palette::black() }) {
        QImage image(180, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        m_fader.paint(painter, QRectF(0, 0, 180, 30), *p);
        painter.end();
        // the groove across the full width, 9…13 high; the knob 84…96 across with its line at 89…91
        EXPECT_TRUE(sameColour(image.pixelColor(20, 11), p->slot));
        EXPECT_TRUE(sameColour(image.pixelColor(179, 10), p->slot));
        EXPECT_TRUE(sameColour(image.pixelColor(86, 4), Palette::orange()));
        EXPECT_TRUE(sameColour(image.pixelColor(90, 11), Palette::orangeGroove()));
        EXPECT_TRUE(sameColour(image.pixelColor(86, 11), Palette::orange()));
        // the shadow shows one row below the knob's face
        EXPECT_EQ(image.pixelColor(90, 22).alpha(), 115);
        // ticks hang below the groove: the first (long) reaches row 21, the last (short) only rows 23…24
        EXPECT_TRUE(sameColour(image.pixelColor(0, 21), p->label));
        EXPECT_TRUE(sameColour(image.pixelColor(0, 26), p->label));
        EXPECT_TRUE(sameColour(image.pixelColor(179, 23), p->label));
        EXPECT_EQ(image.pixelColor(179, 21).alpha(), 0);
        EXPECT_EQ(image.pixelColor(10, 24).alpha(), 0);
    }
}

TEST_F(HFaderTest, TheWheelAndTheKeyboardLeaveTheLevelAlone)
{
    m_fader.setShownValue(0.3);
    // the wheel scrolls the settings page the fader stands in
    QWheelEvent wheel(QPointF(90, 11), m_fader.mapToGlobal(QPointF(90, 11)), {}, QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&m_fader, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    // not in the Tab chain: the level is set by the pointer and by assistive technology
    EXPECT_EQ(m_fader.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(m_edits.size(), 0);
}

TEST_F(HFaderTest, AssistiveTechnologySeesASliderInPercentSteppingByFiveHundredths)
{
    m_fader.setShownValue(0.3);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&m_fader);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Level");
    EXPECT_EQ(slider->text(QAccessible::Value), "30%");
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.05);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 0.8);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.3);

    value->setCurrentValue(2.0);
    ASSERT_EQ(m_edits.size(), 1);
    EXPECT_DOUBLE_EQ(m_edits.at(0).at(0).toDouble(), 0.8);
    slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    ASSERT_EQ(m_edits.size(), 2);
    EXPECT_NEAR(m_edits.at(1).at(0).toDouble(), 0.35, 1e-9);
    m_fader.setShownValue(0.1);
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(m_edits.last().at(0).toDouble(), 0.1);

    // a value that is not a number reports the lower end, never a level that is not a number
    value->setCurrentValue(std::nan(""));
    EXPECT_DOUBLE_EQ(m_edits.last().at(0).toDouble(), 0.1);
    // a value shown outside the range is spoken as it is
    m_fader.setShownValue(0.95);
    EXPECT_EQ(slider->text(QAccessible::Value), "95%");
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.95);
}

// The colour of the LED's middle, drawn in the given scheme.
QColor ledColor(LEDSwitch& ledSwitch)
{
    const QImage image = ledSwitch.grab().toImage();
    return image.pixelColor(3, image.height() / 2);
}

TEST(LEDSwitchTest, AClickAsksForTheOtherStateWhichTheOwnerGivesBack)
{
    LEDSwitch ledSwitch(QStringLiteral("Moving icon"));
    ledSwitch.resize(ledSwitch.sizeHint());
    applyColorScheme(ledSwitch, ColorScheme::dark);
    QSignalSpy asked(&ledSwitch, &LEDSwitch::switched);
    EXPECT_EQ(ledColor(ledSwitch), Palette::black().ledOff);
    const QImage raised = ledSwitch.grab().toImage();

    QTest::mouseClick(&ledSwitch, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.at(0).at(0).toBool());
    EXPECT_FALSE(ledSwitch.isOn());

    ledSwitch.setOn(true);
    EXPECT_EQ(ledColor(ledSwitch), Palette::orange());
    // the key is drawn held down: it looks different from the raised "off" key
    EXPECT_NE(ledSwitch.grab().toImage(), raised);
    QTest::mouseClick(&ledSwitch, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked.at(1).at(0).toBool());
}

TEST(LEDSwitchTest, AssistiveTechnologySeesOneButtonWithAnOnOffValueAndAPressAction)
{
    LEDSwitch ledSwitch(QStringLiteral("Open at login"));
    QSignalSpy asked(&ledSwitch, &LEDSwitch::switched);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&ledSwitch);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Open at login");
    EXPECT_EQ(button->childCount(), 0);
    EXPECT_EQ(button->text(QAccessible::Value), "Off");
    ledSwitch.setOn(true);
    EXPECT_EQ(button->text(QAccessible::Value), "On");

    ASSERT_TRUE(button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked.at(0).at(0).toBool());
}

} // namespace
