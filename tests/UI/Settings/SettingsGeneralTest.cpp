/*
 * Checks the general section, where each control writes straight to the place that owns the
 * setting. The look keys and three switches go to the mixer, which passes some changes on to
 * m_services. The login switch goes to m_loginItem, which keeps its state as a file below
 * m_config. After each click the tests compare the control with that owner, so a control that only
 * changes its own picture fails. Later tests cover clearing volumes and the texts offered to
 * assistive technology.
 */
#include "SettingsViewFixture.h"

#include "UI/Settings/InfoIcon.h"
#include "UI/Settings/LEDSwitch.h"
#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/KeyButton.h"

#include <fstream>

namespace settingstest {
namespace {

class SettingsGeneralTest : public SettingsViewTest {
protected:
    // Which Look keys are lit and held down, in order.
    std::vector<bool> lookLit()
    {
        std::vector<bool> lit;
        for (const char* value : { "auto", "silver", "black" }) {
            KeyButton* look = key(QStringLiteral("Look: ") + value);
            // One entry is added per round, so the size of lit is also the index of the current
            // key. This relies on the three lamps being created in the same order as the keys,
            // since findChildren lists them in child order.
            const Led* led = look->parentWidget()->findChildren<Led*>()[static_cast<int>(lit.size())];
            // The lamp, the pressed look and the checked state are three separate things; each
            // call of this helper makes sure that they agree.
            EXPECT_EQ(led->isLit(), look->pressedIn()) << value;
            EXPECT_EQ(look->isChecked(), look->pressedIn()) << value;
            lit.push_back(look->pressedIn());
        }
        return lit;
    }
    bool entryExists() { return std::filesystem::exists(m_config / "autostart/varnick.desktop"); }
};

TEST_F(SettingsGeneralTest, LookKeysWriteTheLookAndMarkTheCurrentOne)
{
    mixer().setLook("auto");
    EXPECT_EQ(lookLit(), (std::vector { true, false, false }));
    ASSERT_TRUE(click(key("Look: black")));
    EXPECT_EQ(mixer().look(), "black");
    EXPECT_EQ(lookLit(), (std::vector { false, false, true }));
    // the selected key again: the same value, still selected
    ASSERT_TRUE(click(key("Look: black")));
    // A checkable button would normally pop up on a second click. The look keys must stay down, as
    // one of the three is the current choice.
    EXPECT_EQ(mixer().look(), "black");
    EXPECT_EQ(lookLit(), (std::vector { false, false, true }));
    // a stored value that is none of the three lights nothing
    mixer().setLook("plum");
    EXPECT_EQ(lookLit(), (std::vector { false, false, false }));
}

TEST_F(SettingsGeneralTest, SwitchesWriteTheirMixerProperties)
{
    struct Case {
        const char* label;
        // A pointer to the getter lets one loop cover all the switches. The call needs the outer
        // parentheses, (mixer().*c.get)(), because a function call binds tighter than .* does.
        bool (Mixer::*get)() const;
    };
    const Case cases[] = {
        { "Moving icon", &Mixer::liveIcon },
        { "Check for updates", &Mixer::checkUpdates },
        { "Error and usage counts", &Mixer::shareReports },
    };
    for (const Case& c : cases) {
        LEDSwitch* control = ledSwitch(c.label);
        // The starting value is read and not assumed, so the loop only requires that a click
        // inverts it.
        const bool before = (mixer().*c.get)();
        EXPECT_EQ(control->isOn(), before) << c.label;
        ASSERT_TRUE(click(control));
        EXPECT_EQ((mixer().*c.get)(), !before) << c.label;
        EXPECT_EQ(control->isOn(), !before) << c.label;
    }
    // Exactly one notice, with false: checks start switched on, and the single click above turns
    // them off. Setting the look or the icon must not add another.
    EXPECT_EQ(m_services->updatesEnabled, std::vector<bool> { false });
    EXPECT_GE(m_services->reportingApplied, 1);
    // the row's title keeps the ampersand the switch's label spells out
    EXPECT_TRUE(rowTitled("Error & usage counts"));
}

TEST_F(SettingsGeneralTest, TurningUpdateChecksOffDropsTheKnownUpdate)
{
    mixer().setUpdate(UpdateChecker::Info { "2.0", QUrl("https://example.org/get"), std::nullopt, true });
    // The update has to be on show first, or its absence after the click would prove nothing.
    EXPECT_TRUE(shownNamed<KeyButton>("Download Varnick 2.0"));
    ASSERT_TRUE(click(ledSwitch("Check for updates")));
    EXPECT_FALSE(mixer().update());
    EXPECT_FALSE(shownNamed<KeyButton>("Download Varnick 2.0"));
    EXPECT_TRUE(shownNamed<KeyButton>("Privacy policy"));
    // checks off and nothing known: the version row has no second line
    ASSERT_TRUE(versionRow());
    EXPECT_FALSE(versionRow()->sub());
}

TEST_F(SettingsGeneralTest, OpenAtLoginRegistersAndRemovesTheAutostartEntry)
{
    EXPECT_FALSE(view().launchAtLogin());
    EXPECT_FALSE(ledSwitch("Open at login")->isOn());
    ASSERT_TRUE(click(ledSwitch("Open at login")));
    EXPECT_TRUE(entryExists());
    EXPECT_TRUE(view().launchAtLogin());
    EXPECT_TRUE(ledSwitch("Open at login")->isOn());

    ASSERT_TRUE(click(ledSwitch("Open at login")));
    EXPECT_FALSE(entryExists());
    EXPECT_FALSE(ledSwitch("Open at login")->isOn());
}

TEST_F(SettingsGeneralTest, TheSwitchStartsFromTheRegisteredState)
{
    // Registered before the window is first asked for, so the switch must take its state from the
    // login item and not from a default.
    ASSERT_TRUE(m_loginItem->registerService());
    EXPECT_TRUE(view().launchAtLogin());
    EXPECT_TRUE(ledSwitch("Open at login")->isOn());
}

TEST_F(SettingsGeneralTest, AFailedRegistrationShowsTheRealStatusSilently)
{
    // the autostart folder cannot be made
    std::ofstream(m_config / "autostart") << "in the way";
    // A plain file now stands where the folder should be, so writing the entry fails. The click
    // itself still succeeds; the switch must then read the status again and go back to off, not
    // keep the state the user asked for.
    ASSERT_TRUE(click(ledSwitch("Open at login")));
    EXPECT_FALSE(view().launchAtLogin());
    EXPECT_FALSE(ledSwitch("Open at login")->isOn());
    EXPECT_EQ(m_loginItem->status(), platform::login::Status::notRegistered);

    // with the way clear the next click registers
    std::filesystem::remove(m_config / "autostart");
    ASSERT_TRUE(click(ledSwitch("Open at login")));
    EXPECT_TRUE(entryExists());
}

TEST_F(SettingsGeneralTest, ClearAllForgetsTheSavedVolumesAtOnce)
{
    mixer().setVolume("com.example.player", 0.5);
    // Makes sure there is something to clear; otherwise the check after the click would pass
    // without the key doing its work.
    ASSERT_FALSE(mixer().currentMode().apps.empty());
    ASSERT_TRUE(click(key("Clear All")));
    EXPECT_TRUE(mixer().currentMode().apps.empty());
    // The second mode is Focus, with five built-in entries. They must survive, as the key clears
    // the current mode only.
    EXPECT_EQ(mixer().modes()[1].apps.size(), 5u);
}

TEST_F(SettingsGeneralTest, HelpTextsAndKeysAreAnnounced)
{
    EXPECT_EQ(SettingsView::capitalisedWords("add"), "Add");
    EXPECT_EQ(SettingsView::capitalisedWords("open safari settings"), "Open Safari Settings");
    EXPECT_EQ(SettingsView::capitalisedWords("clear all"), "Clear All");
    for (const char* name : { "Add", "Reset", "Show Folder", "Open Safari Settings", "Clear All", "Privacy policy" })
        EXPECT_TRUE(key(name)) << name;

    QStringList help;
    for (InfoIcon* icon : view().findChildren<InfoIcon*>()) {
        // The help is seen by pointing at the symbol, so the same text has to be its accessible
        // name for people who use a screen reader.
        EXPECT_EQ(icon->toolTip(), icon->accessibleName());
        help << icon->toolTip();
    }
    EXPECT_TRUE(help.contains("Auto matches your desktop. Silver is light. Black is dark."));
    EXPECT_EQ(rowTitled("Look")->sub(), "Auto follows the desktop's light and dark");
    // The host comes from the view, so the text must name the server that is really asked. The
    // check below that it is not empty is needed, because an empty host would match here too.
    const QString updates = "Once a day Varnick asks " + SettingsView::updateFeedHost()
        + " whether a new version is out and tells you when there is one. It never downloads or installs anything "
          "by itself.";
    EXPECT_TRUE(help.contains(updates));
    EXPECT_FALSE(SettingsView::updateFeedHost().isEmpty());
    // rows without a help text carry no info symbol
    EXPECT_FALSE(rowTitled("Open at login")->findChild<InfoIcon*>());
    EXPECT_FALSE(rowTitled("Open at login")->sub());
}

} // namespace
} // namespace settingstest
