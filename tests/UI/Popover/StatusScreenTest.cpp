/*
 * Tests the status screen on its own, without the popover around it: its two lines, its keys and
 * its name field for the states of the mixer. The path runs both ways: mixer calls change what the
 * screen shows, and clicks or typing on the screen change the mixer's draft, rename or skipped
 * call. The text of a rename is kept in a PopoverState that the test shares with the screen, while
 * a draft's name is kept in the mixer. Most checks read the screen without showing it; the tests
 * that type show it first.
 */
#include "PopoverFixture.h"

#include "UI/Popover/NameField.h"
#include "UI/Popover/PopoverState.h"
#include "UI/Popover/StatusScreen.h"
#include "UI/Theme/KeyButton.h"

#include <QLineEdit>
#include <QTest>

namespace popovertest {
namespace {

class StatusScreenTest : public PopoverFixture {
protected:
    // Declared before the screen, so it is destroyed after it; the screen writes typed text into
    // this very object.
    PopoverState m_state;
    std::unique_ptr<StatusScreen> m_screen;

    StatusScreen& screen()
    {
        if (!m_screen)
            m_screen = std::make_unique<StatusScreen>(mixer(), m_state);
        return *m_screen;
    }
    QStringList keys()
    {
        QStringList names;
        for (const KeyButton* k : screen().findChildren<KeyButton*>())
            if (k->isVisibleTo(&screen()))
                names << k->text();
        return names;
    }
    // Gives null for a hidden field as well as a missing one, so ASSERT_TRUE on the result checks
    // both.
    NameField* nameField()
    {
        NameField* field = screen().findChild<NameField*>();
        return field && field->isVisibleTo(&screen()) ? field : nullptr;
    }
};

// The two lines and the keys of the screen in each state the mixer can be in.
TEST_F(StatusScreenTest, LinesAndKeysFollowTheMixer)
{
    startWithRows();
    // Built before the first case, so the cases test how an existing screen follows changes, not
    // how a new one is filled.
    screen();
    struct Case {
        const char* name;
        std::function<void()> enter;
        QStringList captions;
        QStringList keys;
    };
    // The cases build on each other and their order matters. Spotify and VLC give 2 playing;
    // muting one leaves 1, and muting the other as well gives "quiet", which then stays through
    // the cases about calls.
    const Case cases[] = {
        { "playing", [] {}, { "2 playing", "calls lower others 30%" }, {} },
        { "one muted", [this] { mixer().toggleMute(kMusic); }, { "1 playing", "calls lower others 30%" }, {} },
        { "quiet", [this] { mixer().toggleMute(kVlc); }, { "quiet", "calls lower others 30%" }, {} },
        { "calls change nothing", [this] { mixer().setDuckEnabled(false); }, { "quiet", "calls: no change" }, {} },
        { "a mode without a call level",
            [this] {
                // Switched back on first, so that "no change" can come only from the mode and not
                // from the setting of the case before.
                mixer().setDuckEnabled(true);
                mixer().selectMode("movie");
            },
            { "quiet", "calls: no change" }, {} },
        { "draft, no start", [this] { mixer().startDraft(); }, { "new mode · start with", "all on, or all off?" },
            { "All unmute", "All mute" } },
        { "draft from all on", [this] { mixer().setDraftBase(true); },
            { "new mode ·", "mute what you don't want · ✓ save" }, { "Cancel" } },
        { "draft from all off", [this] { mixer().setDraftBase(false); },
            { "new mode ·", "unmute what you want · ✓ save" }, { "Cancel" } },
        { "rename",
            [this] {
                // Ends the draft of the previous cases, so the rename is the only edit under way.
                mixer().cancelDraft();
                mixer().startRename("focus");
            },
            { "rename ·", "↩ save · esc cancel" }, { "Cancel" } },
    };
    for (const Case& c : cases) {
        c.enter();
        EXPECT_EQ(captions(screen()), c.captions) << c.name;
        EXPECT_EQ(keys(), c.keys) << c.name;
    }
}

TEST_F(StatusScreenTest, ACallShowsItselfUntilSkippedAndTheLowering)
{
    startWithRows();
    mixer().selectMode("focus");
    startCall();
    ASSERT_FALSE(mixer().meeting().apps.empty());
    EXPECT_EQ(captions(screen()), (QStringList { "in call · Zoom", "others 20%" }));
    EXPECT_EQ(keys(), QStringList { "Don't lower" });

    // The skip takes effect in the mixer at once, while the lines change only when the levels are
    // back.
    key(screen(), "Don't lower")->click();
    EXPECT_TRUE(mixer().skippedMeeting());
    // the envelope still rises: the call shows until it is back at rest
    for (int i = 0; i < 60 && mixer().isDucking(); ++i)
        tick();
    // Tells a lowering that ended from a loop that ran out of its 60 ticks.
    ASSERT_FALSE(mixer().isDucking());
    // Zoom now counts as one more playing application beside Spotify and VLC. The 20% is the level
    // of "focus"; the mode at the start has 30%.
    EXPECT_EQ(captions(screen()), (QStringList { "3 playing", "calls lower others 20%" }));
    EXPECT_TRUE(keys().isEmpty());
}

TEST_F(StatusScreenTest, ACallInAModeThatLowersNothingIsNotShown)
{
    startWithRows();
    mixer().selectMode("movie");
    startCall();
    ASSERT_FALSE(mixer().meeting().apps.empty());
    // The call is known to the mixer, but Zoom is just a third playing application here and there
    // is no lowering to decline.
    EXPECT_EQ(captions(screen()), (QStringList { "3 playing", "calls: no change" }));
    EXPECT_TRUE(keys().isEmpty());
}

TEST_F(StatusScreenTest, MissingPermissionIsSaid)
{
    permissionFramework().setPreflightResult(1);
    startWithRows();
    // The static line1() needs only the mixer; the next check makes sure the built screen shows
    // the same text.
    EXPECT_EQ(StatusScreen::line1(mixer()), "needs permission");
    EXPECT_EQ(captions(screen()).value(0), "needs permission");
}

TEST_F(StatusScreenTest, KeysCallTheMixer)
{
    startWithRows();
    mixer().startDraft();
    key(screen(), "All mute")->click();
    EXPECT_EQ(mixer().draft()->base, false);
    key(screen(), "Cancel")->click();
    EXPECT_FALSE(mixer().draft());

    mixer().startDraft();
    key(screen(), "All unmute")->click();
    EXPECT_EQ(mixer().draft()->base, true);

    mixer().cancelDraft();
    mixer().startRename("movie");
    key(screen(), "Cancel")->click();
    EXPECT_FALSE(mixer().renamingModeID());
    // Cancelling leaves the name as it was.
    EXPECT_EQ(mixer().modes()[2].name, "Movie");
}

TEST_F(StatusScreenTest, TheNewModeFieldShowsTheAutomaticNameUntilTyped)
{
    startWithRows();
    mixer().startDraft();
    mixer().setDraftBase(false);
    NameField* field = nameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().toStdString(), mixer().draftAutoName());
    // the automatic name follows the mutes
    mixer().toggleMute(kMusic);
    EXPECT_EQ(field->text().toStdString(), mixer().draftAutoName());
    EXPECT_EQ(field->text(), "Only Spotify");

    screen().show();
    // Typing replaces the automatic name. The 17 characters of "Late night, quiet" are cut to 14,
    // in the draft as well as in the field.
    field->edit().selectAll();
    QTest::keyClicks(&field->edit(), "Late night, quiet");
    EXPECT_EQ(mixer().draft()->name, "Late night, qu");
    EXPECT_EQ(field->text(), "Late night, qu");
    // emptied, it stays empty and the mode takes the automatic name
    field->edit().selectAll();
    QTest::keyClick(&field->edit(), Qt::Key_Backspace);
    EXPECT_EQ(mixer().draft()->name, "");
    EXPECT_EQ(field->text(), "");
    // Taken before Return, because saving ends the draft that the name is worked out from.
    const std::string automatic = mixer().draftAutoName();
    QTest::keyClick(&field->edit(), Qt::Key_Return);
    EXPECT_FALSE(mixer().draft());
    EXPECT_EQ(mixer().modes().back().name, automatic);
}

TEST_F(StatusScreenTest, TheRenameFieldSavesWithReturn)
{
    startWithRows();
    // Here the test supplies the text the field starts with, before the rename begins.
    m_state.renameText = "Focus";
    mixer().startRename("focus");
    NameField* field = nameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Focus");
    screen().show();
    screen().focusName();
    // A window system may refuse to activate a window, so missing focus counts as a failure only
    // in an active window.
    EXPECT_TRUE(field->edit().hasFocus() || !screen().isActiveWindow());
    // Moves the cursor to the end without selecting, so the typing is added: "Focus" has 5 letters
    // and " and calm" fills the remaining 9 of 14.
    field->edit().end(false);
    QTest::keyClicks(&field->edit(), " and calm, please");
    EXPECT_EQ(m_state.renameText, "Focus and calm");
    QTest::keyClick(&field->edit(), Qt::Key_Return);
    EXPECT_FALSE(mixer().renamingModeID());
    EXPECT_EQ(mixer().modes()[1].name, "Focus and calm");
}

} // namespace
} // namespace popovertest
