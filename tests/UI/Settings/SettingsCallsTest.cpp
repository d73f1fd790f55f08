/*
 * Drives the call section of the settings window and checks what reaches the mixer. Two settings
 * are kept apart: one switch for lowering sound in calls at all, and an optional level stored per
 * mode, where no value means that the mode does not lower. The fader, the readout and the mode's
 * switch all show the level of the current mode, so tests change one and read the others. The rest
 * edits the list of apps that do not count as calls, which the mixer keeps as a set and the view
 * prints as one line.
 */
#include "SettingsViewFixture.h"

#include "Core/Defaults.h"
#include "UI/Settings/HFader.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Percent.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <tuple>

namespace settingstest {
namespace {

class SettingsCallsTest : public SettingsViewTest {
protected:
    std::optional<double> level() { return mixer().currentMode().duckLevel; }
    // Gives an empty text both when the label is hidden and when none matches, so "" means that no
    // level is on show.
    QString readout()
    {
        for (EngravedLabel* caption : view().findChildren<EngravedLabel*>()) {
            // The mode rows have captions such as "calls 30%" that also end in a percent sign; the
            // width of 36 tells the readout apart. Changing that width in the view means changing
            // it here.
            if (caption->caption().text.endsWith('%') && caption->width() == 36)
                return caption->isVisibleTo(&view()) ? caption->caption().text : QString();
        }
        return {};
    }
    QString notCalls()
    {
        // The list is recognised as the first label whose text can be selected with the mouse, as
        // it has no name to search for.
        for (QLabel* label : view().findChildren<QLabel*>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                return label->text();
        }
        ADD_FAILURE() << "no not-a-call list";
        return {};
    }
    // Returns void because ASSERT_TRUE leaves the function with a plain return. The entry must be
    // empty after every click on Add, also when the text was blank or a duplicate.
    void add(const QString& text)
    {
        QLineEdit* entry = view().findChild<QLineEdit*>();
        entry->setText(text);
        ASSERT_TRUE(click(key("Add")));
        EXPECT_EQ(entry->text(), "");
    }
};

TEST_F(SettingsCallsTest, AFreshInstallationShowsTheNormalModesLevelAndTheBuiltInList)
{
    view();
    EXPECT_TRUE(ledSwitch("Lower other sound in calls")->isOn());
    EXPECT_EQ(rowTitled("Level")->sub(), "Normal mode");
    ASSERT_TRUE(levelFader()->isVisibleTo(&view()));
    EXPECT_DOUBLE_EQ(levelFader()->shownValue(), 0.3);
    EXPECT_EQ(readout(), "30%");
    EXPECT_TRUE(ledSwitch("Lower in this mode")->isOn());
    EXPECT_EQ(notCalls(),
        "com.apple.QuickTimePlayerX, com.apple.SpeechRecognitionCore.speechrecognitiond, com.apple.VoiceMemos, "
        "com.apple.garageband10, com.apple.logic10");
    EXPECT_EQ(view().findChild<QLineEdit*>()->placeholderText(), "App ID, e.g. org.gnome.SoundRecorder");
}

TEST_F(SettingsCallsTest, TheEntryFieldsBorderShowsInBothLooks)
{
    QLineEdit* field = view().findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        applyColorScheme(view(), scheme);
        const QImage page = view().grab().toImage();
        // The middle of the top edge and the middle of the left edge, away from the corners, where
        // a rounded border would blend with the body.
        const QPoint top = field->mapTo(&view(), QPoint(field->width() / 2, 0));
        const QPoint side = field->mapTo(&view(), QPoint(0, field->height() / 2));
        // the border against the body just outside it, and against the field's own inside
        for (const auto& [edge, outside, inside] : { std::tuple(top, top - QPoint(0, 2), top + QPoint(0, 3)),
                 std::tuple(side, side - QPoint(2, 0), side + QPoint(3, 0)) }) {
            // Lightness runs from 0 to 255. A difference of at least 12 is required on both sides,
            // so a border that merges with either the body or the field fails.
            const int border = page.pixelColor(edge).lightness();
            EXPECT_GE(std::abs(border - page.pixelColor(outside).lightness()), 12) << static_cast<int>(scheme);
            EXPECT_GE(std::abs(border - page.pixelColor(inside).lightness()), 12) << static_cast<int>(scheme);
        }
    }
}

TEST_F(SettingsCallsTest, TheFaderStoresLevelsInStepsOfFivePercent)
{
    // Levels go to the nearest multiple of 0.05 and a half goes up: 0.43 is 8.6 steps, so 9 and
    // 0.45; 0.42 is 8.4 steps, so 8 and 0.4; 0.125 is exactly 2.5 steps, so 3 and 0.15.
    const std::pair<double, double> cases[] = {
        { 0.43, 0.45 },
        { 0.125, 0.15 },
        { 0.42, 0.4 },
        { 0.1, 0.1 },
        { 0.8, 0.8 },
        { 0.78, 0.8 },
    };
    for (const auto& [asked, stored] : cases) {
        EXPECT_DOUBLE_EQ(SettingsView::steppedLevel(asked), stored) << asked;
        levelFader()->edit(asked);
        ASSERT_TRUE(level()) << asked;
        EXPECT_DOUBLE_EQ(*level(), stored) << asked;
        // the knob and the readout follow the stored level
        EXPECT_DOUBLE_EQ(levelFader()->shownValue(), stored);
        EXPECT_EQ(readout(), percent(stored));
    }
}

TEST_F(SettingsCallsTest, DraggingTheKnobStoresTheRoundedLevelInTheCurrentMode)
{
    mixer().selectMode("focus");
    HFader* fader = levelFader();
    // The position below is worked out for this width: 180 less 6 at each end leaves 168 points of
    // travel for the levels 0.1 to 0.8. Level 0.43 gives x = 85, which reads back as about 0.429
    // and is stored as 0.45.
    ASSERT_EQ(fader->width(), 180);
    // 0.43 is asked for 6 + (0.33 / 0.7) * 168 points from the left edge
    const int x = static_cast<int>(std::lround(6 + 0.33 / 0.7 * 168));
    QTest::mousePress(fader, Qt::LeftButton, {}, QPoint(x, 11));
    QTest::mouseRelease(fader, Qt::LeftButton, {}, QPoint(x, 11));
    EXPECT_DOUBLE_EQ(*level(), 0.45);
    // Normal is the first mode and keeps its 0.3, so the drag wrote to the selected mode only.
    EXPECT_EQ(mixer().modes()[0].duckLevel, 0.3);
    EXPECT_EQ(rowTitled("Level")->sub(), "Focus mode");
}

TEST_F(SettingsCallsTest, LowerInThisModeRemovesAndRestoresTheLevel)
{
    // Switching off removes the value instead of storing 0 or 1, and the fader and readout hide
    // because there is nothing to show.
    ASSERT_TRUE(click(ledSwitch("Lower in this mode")));
    EXPECT_FALSE(level());
    EXPECT_FALSE(ledSwitch("Lower in this mode")->isOn());
    EXPECT_FALSE(levelFader()->isVisibleTo(&view()));
    EXPECT_EQ(readout(), "");

    ASSERT_TRUE(click(ledSwitch("Lower in this mode")));
    EXPECT_EQ(level(), 0.3);
    EXPECT_TRUE(levelFader()->isVisibleTo(&view()));
    EXPECT_EQ(readout(), "30%");
}

TEST_F(SettingsCallsTest, TheFirstSwitchAndTheLevelAreIndependent)
{
    ASSERT_TRUE(click(ledSwitch("Lower other sound in calls")));
    EXPECT_FALSE(mixer().duckEnabled());
    EXPECT_FALSE(ledSwitch("Lower other sound in calls")->isOn());
    // The level stays visible and editable while lowering is off in general, and editing it must
    // not turn lowering on again.
    EXPECT_TRUE(levelFader()->isVisibleTo(&view()));
    levelFader()->edit(0.6);
    EXPECT_EQ(level(), 0.6);
    EXPECT_FALSE(mixer().duckEnabled());
    ASSERT_TRUE(click(ledSwitch("Lower other sound in calls")));
    EXPECT_TRUE(mixer().duckEnabled());
}

TEST_F(SettingsCallsTest, AddTrimsSpacesAndTabsOnlyAndIgnoresBlanksAndDuplicates)
{
    add(" \tcom.example.Recorder \t ");
    EXPECT_TRUE(mixer().excluded().contains("com.example.Recorder"));
    const auto withRecorder = mixer().excluded();

    // The whole set is compared, so a blank entry stored as an empty identifier would be noticed.
    add("   \t ");
    EXPECT_EQ(mixer().excluded(), withRecorder);
    add("com.example.Recorder");
    EXPECT_EQ(mixer().excluded(), withRecorder);

    // line breaks are kept: the text becomes one identifier as typed
    add(" com.example.Two\n");
    EXPECT_TRUE(mixer().excluded().contains("com.example.Two\n"));
}

TEST_F(SettingsCallsTest, ResetBringsBackExactlyTheBuiltInList)
{
    add("com.example.Recorder");
    // Replaces the whole set, built-in entries included. Reset therefore has to remove the foreign
    // entry and bring back the missing ones; merely adding the defaults would fail.
    mixer().setExcluded({ "org.other" });
    ASSERT_TRUE(click(key("Reset")));
    EXPECT_EQ(mixer().excluded(), Defaults::notMeetingApps());
}

TEST_F(SettingsCallsTest, TheListIsSortedByPlainStringComparison)
{
    // Capitals sort before small letters by character code, hence "Z.app" before "a.app". A
    // comparison that follows the language or ignores case would give another order.
    mixer().setExcluded({ "b.app", "a.app", "B.app", "Z.app" });
    EXPECT_EQ(notCalls(), "B.app, Z.app, a.app, b.app");
    mixer().setExcluded({});
    // The label must still exist with an empty text, as notCalls() reports a failure when it finds
    // none.
    EXPECT_EQ(notCalls(), "");
}

} // namespace
} // namespace settingstest
