#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_DOUBLE_EQ(m_fader.value(), 0.1);

    // below the 22-point stack (on the ticks) a click takes no value
    m_edits.clear();
    QTest::mousePress(&m_fader, Qt::LeftButton, {}, QPoint(90, 26));
    EXPECT_EQ(m_edits.size(), 0);
}

TEST_F(HFaderTest, AssistiveTechnologySeesASliderInPercentSteppingByFiveHundredths)
{
    m_fader.setValue(0.3);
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
    m_fader.setValue(0.1);
    slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(m_edits.last().at(0).toDouble(), 0.1);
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
