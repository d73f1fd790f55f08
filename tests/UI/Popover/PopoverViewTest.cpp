/*
 * Tests the assembled popover: which of its parts show, how large the frame is, and how clicks and
 * keys pass through its children to the mixer. Tests drive the mixer and its fakes, let ticks or a
 * scan pass, and then look up child widgets by type to read what they show. The view is built at
 * the first call of view(), so permission and rows are normally set up before it. Two tests need
 * no view: one asks duckOn() about the mixer alone, the other feeds hand-made channels to the
 * static overview(). The last test walks one view through a chain of states and saves a picture of
 * each.
 */
#include "PopoverFixture.h"

#include "UI/Bay/FoldColumn.h"
#include "UI/Popover/DuckOn.h"
#include "UI/Popover/FirstRunPanel.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Popover/NameField.h"
#include "UI/Popover/PopoverFooter.h"
#include "UI/Popover/PopoverView.h"
#include "UI/Popover/StatusScreen.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/KeyButton.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace popovertest {
namespace {

class PopoverViewTest : public PopoverFixture {
protected:
    std::unique_ptr<PopoverView> m_view;

    // Built on first use and kept for the test. After m_view.reset() the next call builds a fresh
    // view over the same mixer, and pointers to children of the old view are dead.
    PopoverView& view()
    {
        if (!m_view)
            m_view = std::make_unique<PopoverView>(mixer());
        return *m_view;
    }
    void tickUntilAtRest()
    {
        // The bound keeps a lowering that never ends from hanging the test; the loop then just
        // stops, and the caller's next check on the state has to catch it.
        for (int i = 0; i < 200 && mixer().isDucking(); ++i)
            tick();
    }
};

TEST_F(PopoverViewTest, TheCallIndicator)
{
    startWithRows();
    EXPECT_FALSE(duckOn(mixer()));
    startCall();
    EXPECT_TRUE(duckOn(mixer()));
    // Skipping does not switch the indicator off at once: the levels are still on their way back,
    // so the check waits until they are at rest.
    mixer().skipMeeting();
    tickUntilAtRest();
    EXPECT_FALSE(duckOn(mixer()));

    removeApp(1004);
    tickToNextScan();
    // The mode is chosen before the second call is found, so no lowering begins: a call is
    // present, yet the indicator stays off until "focus" is selected.
    mixer().selectMode("movie");
    addApp(1005, kZoom, "Zoom", { 15 }, true, true);
    tickToNextScan();
    ASSERT_FALSE(mixer().meeting().apps.empty());
    EXPECT_FALSE(duckOn(mixer()));
    mixer().selectMode("focus");
    EXPECT_TRUE(duckOn(mixer()));
    mixer().setDuckEnabled(false);
    EXPECT_FALSE(duckOn(mixer()));
    mixer().setDuckEnabled(true);
    // The ticks let the lowering get under way. Without them there would be nothing left to come
    // back from when the call ends below.
    tick(30);
    ASSERT_TRUE(mixer().isDucking());

    // still lowered after the call: on, even in a mode that lowers nothing
    removeApp(1005);
    tickToNextScan();
    ASSERT_TRUE(mixer().meeting().apps.empty());
    mixer().selectMode("movie");
    ASSERT_TRUE(mixer().isDucking());
    EXPECT_TRUE(duckOn(mixer()));
    tickUntilAtRest();
    EXPECT_FALSE(duckOn(mixer()));

    // a browser whose tab is in a call counts
    mixer().selectMode("focus");
    mixer().setSelfTestMeeting(MeetingState { {}, { 7 }, { kChrome } });
    tickToNextScan();
    EXPECT_TRUE(duckOn(mixer()));
}

// Each channel is given by hand, so neither a mixer nor a view is needed. The channel ids "a" to
// "g" differ from the row ids, which shows that an entry's id comes from the channel and its
// meterID from the application row.
TEST(PopoverOverview, EachChannelIsNamedLitAndMeteredByItsKind)
{
    MixerRow app { "com.spotify.client", "Spotify", { 1.0, false }, 1.0, std::nullopt, false, {}, true, {}, 0 };
    // The copies change only the id and one state, so they keep the name "Spotify" and any
    // difference in the LED comes from that state.
    MixerRow mutedApp = app;
    mutedApp.id = "org.videolan.vlc";
    mutedApp.setting.muted = true;
    MixerRow calling = app;
    calling.id = "us.zoom.xos";
    calling.tag = MixerRowTag::meeting;
    TabRow tab { 5, "", "meet.example.com", { 1.0, false }, 1.0, MixerRowTag::ducked, true, 1 };
    TabRow silentTab { 6, "Docs", "docs.example.com", { 1.0, false }, 1.0, std::nullopt, false, 1 };
    WindowRow window { 1, 2, "Inbox", 3, { 1.0, false }, true, true, std::nullopt };
    const std::vector<Channel> channels {
        { "a", Channel::App { app }, std::nullopt },
        { "b", Channel::App { mutedApp }, std::nullopt },
        { "c", Channel::App { calling }, std::nullopt },
        { "d", Channel::Tab { "com.google.Chrome", tab }, "Chrome" },
        { "e", Channel::Tab { "com.google.Chrome", silentTab }, "Chrome" },
        { "f", Channel::Window { "com.google.Chrome", window }, "Chrome" },
        { "g", Channel::Fold { "com.google.Chrome", 3 }, "Chrome" },
    };
    struct Expected {
        LedColor led;
        std::optional<std::string> meterID;
        bool live;
        QString name;
    };
    // Same order as the channels, as the loop pairs them by index. Only application channels have
    // a meter. Muting turns the LED off and makes the entry not live; the meeting and ducked tags
    // turn it orange. Tab "e" goes by its title although it has a host, the window by "window 2"
    // and not by "Inbox", and the fold by its count of 3.
    const Expected expected[] = {
        { LedColor::ink, "com.spotify.client", true, "Spotify" },
        { LedColor::off, "org.videolan.vlc", false, "Spotify" },
        { LedColor::orange, "us.zoom.xos", true, "Spotify" },
        { LedColor::orange, std::nullopt, true, "meet.example.com" },
        { LedColor::off, std::nullopt, false, "Docs" },
        { LedColor::ink, std::nullopt, true, "window 2" },
        { LedColor::off, std::nullopt, false, "3 more tabs" },
    };
    const std::vector<OverviewStrip::Entry> entries = PopoverView::overview(channels);
    // Stops here on a mismatch, since the loop indexes channels and expected with the positions of
    // entries.
    ASSERT_EQ(entries.size(), channels.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id, channels[i].id);
        EXPECT_EQ(entries[i].led, expected[i].led) << i;
        EXPECT_EQ(entries[i].meterID, expected[i].meterID) << i;
        EXPECT_EQ(entries[i].live, expected[i].live) << i;
        EXPECT_EQ(entries[i].name, expected[i].name) << i;
    }
}

TEST_F(PopoverViewTest, TheHeaderShowsTheOverviewFromSevenChannels)
{
    // Uses start() instead of startWithRows(), so that the six applications made here are the only
    // rows and the seventh lands exactly on the limit.
    for (int i = 0; i < 6; ++i)
        addApp(2000 + i, "org.example.app" + std::to_string(i), "App " + std::to_string(i), { 100u + i });
    start();
    view().show();
    // The strip exists while hidden, so this one pointer serves for both sides of the limit.
    OverviewStrip* strip = view().findChild<OverviewStrip*>();
    ASSERT_TRUE(strip);
    // value(0) gives an empty string when there are no captions, so a missing header fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(captions(view()).value(0), "6 ch mixer");
    EXPECT_FALSE(strip->isVisible());

    addApp(2006, "org.example.app6", "App 6", { 106 });
    tickToNextScan();
    ASSERT_EQ(mixer().rows().size(), 7u);
    EXPECT_FALSE(captions(view()).contains("6 ch mixer"));
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->entries().size(), 7u);

    removeApp(2006);
    tickToNextScan();
    EXPECT_EQ(captions(view()).value(0), "6 ch mixer");
}

TEST_F(PopoverViewTest, OpeningAFoldInTheBayRecountsTheHeader)
{
    startWithRows();
    addApp(1006, kChrome, "Google Chrome", { 16 });
    tickToNextScan();
    std::vector<BrowserTab> tabs;
    for (int i = 1; i <= 5; ++i)
        tabs.push_back(makeTab(i, kChrome, true, false, 1, "Tab " + std::to_string(i)));
    // Delivered after the scan that finds the browser, so the tabs meet a row they belong to.
    m_bridge->deliverTabs(kChrome, tabs);
    view().show();
    OverviewStrip* strip = view().findChild<OverviewStrip*>();
    FoldColumn* fold = view().findChild<FoldColumn*>();
    ASSERT_TRUE(strip && fold);
    // Counted with no fold open. The expected numbers come from the same Channels::build(), so the
    // test holds whatever number of tabs a fold leaves visible.
    const std::size_t folded = Channels::build(mixer().rows(), {}).size();

    fold->click();
    const std::size_t open = Channels::build(mixer().rows(), { fold->key() }).size();
    // Guards the test itself: the click must add channels, and enough of them to reach
    // overviewFrom, or the visible strip would prove nothing.
    ASSERT_GT(open, folded);
    ASSERT_GE(open, PopoverView::overviewFrom);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->entries().size(), open);
}

TEST_F(PopoverViewTest, TheFirstRunPanelStaysUntilPermissionOrLater)
{
    // Set before the mixer starts, so it starts without the permission; 0 further down goes with
    // the granted state.
    permissionFramework().setPreflightResult(1);
    startWithRows();
    view().show();
    FirstRunPanel* panel = view().findChild<FirstRunPanel*>();
    StatusScreen* screen = view().findChild<StatusScreen*>();
    ASSERT_TRUE(panel && screen);
    EXPECT_TRUE(view().showsFirstRunPanel());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(screen->isVisible());
    // The whole list is compared, not just its first entry: while the panel shows, the header is
    // the only engraved caption, so the status screen's lines must be hidden.
    EXPECT_EQ(captions(view()), QStringList { "6 ch mixer" });
    // the audio server's permission has no settings page: no key to open one
    EXPECT_TRUE(key(*panel, "Allow"));
    EXPECT_FALSE(key(*panel, "Open Settings"));
    const int panelHeight = view().height();

    key(*panel, "Later")->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(captions(*screen).value(0), "needs permission");
    EXPECT_NE(view().height(), panelHeight);

    // a new popover view asks again; granted, the mixer shows at once
    m_view.reset();
    EXPECT_TRUE(view().showsFirstRunPanel());
    permissionFramework().setPreflightResult(0);
    mixer().setPermission(AudioPermission::Status::granted);
    EXPECT_FALSE(view().showsFirstRunPanel());
    // The panel is looked up again because the old one went with its view. The new view is never
    // shown, so isVisible() would be false in any case; isVisibleTo() tells whether the panel
    // itself is hidden.
    EXPECT_FALSE(view().findChild<FirstRunPanel*>()->isVisibleTo(&view()));
}

TEST_F(PopoverViewTest, TheFrameIs380WideAndAsHighAsItsContent)
{
    startWithRows();
    view().show();
    EXPECT_EQ(view().width(), 380);
    // 12 on the left, 356 of content and 12 on the right make the 380.
    EXPECT_EQ(view().findChild<StatusScreen*>()->mapTo(&view(), QPoint(0, 0)).x(), 12);
    EXPECT_EQ(view().findChild<StatusScreen*>()->width(), 356);
    EXPECT_EQ(captions(view()).value(0), "6 ch mixer");
    const int idle = view().height();
    EXPECT_EQ(view().sizeHint().height(), idle);

    // two keys stacked on the screen make it taller
    mixer().startDraft();
    // A changed layout asks for its new size through a posted event. Delivering it here lets the
    // frame resize before its height is read; the same holds on the way back.
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(view().height(), idle);
    mixer().cancelDraft();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view().height(), idle);
}

TEST_F(PopoverViewTest, ADoubleClickedModeIsRenamedInTheFocusedField)
{
    startWithRows();
    showActive(view());
    ModeKeys* keys = view().findChild<ModeKeys*>();
    ASSERT_TRUE(keys);
    Mode focus = mixer().modes()[1];
    // Two taps within the double-click interval start the rename; a single one does not count as a
    // double click.
    keys->tapMode(focus);
    keys->tapMode(focus);
    ASSERT_EQ(mixer().renamingModeID(), "focus");
    NameField* field = view().findChild<NameField*>();
    ASSERT_TRUE(field && field->isVisible());
    EXPECT_TRUE(field->edit().hasFocus());
    EXPECT_EQ(field->text(), "Focus");
    QTest::keyClicks(&field->edit(), " time");
    QTest::keyClick(&field->edit(), Qt::Key_Return);
    EXPECT_EQ(mixer().modes()[1].name, "Focus time");
    EXPECT_FALSE(mixer().renamingModeID());

    // Esc in the field ends the rename without a change
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Read again because the rename changed the name held in the first copy.
    focus = mixer().modes()[1];
    keys->tapMode(focus);
    keys->tapMode(focus);
    ASSERT_TRUE(field->edit().hasFocus());
    QTest::keyClicks(&field->edit(), "!");
    QTest::keyClick(&field->edit(), Qt::Key_Escape);
    EXPECT_FALSE(mixer().renamingModeID());
    EXPECT_EQ(mixer().modes()[1].name, "Focus time");

    // Return in the new mode's field saves it once
    mixer().startDraft();
    // Without a base the screen still asks how to start; the name field comes with the choice.
    mixer().setDraftBase(true);
    field->edit().setFocus();
    QTest::keyClick(&field->edit(), Qt::Key_Return);
    EXPECT_FALSE(mixer().draft());
    // Three modes and one new one: a Return handled twice would give five.
    EXPECT_EQ(mixer().modes().size(), 4u);
}

TEST_F(PopoverViewTest, ANewModesNameFieldTakesTheKeysAsItAppears)
{
    startWithRows();
    showActive(view());
    // Both starts are tried, as either key disappears under the click and must hand the keyboard
    // to the field.
    for (const char* start : { "All mute", "All unmute" }) {
        mixer().startDraft();
        KeyButton* chosen = key(view(), start);
        ASSERT_TRUE(chosen) << start;
        // A real mouse click, so that any focus the pressed key takes is part of the test.
        QTest::mouseClick(chosen, Qt::LeftButton);
        NameField* field = view().findChild<NameField*>();
        ASSERT_TRUE(field && field->isVisible()) << start;
        ASSERT_EQ(QApplication::focusWidget(), &field->edit()) << start;
        field->edit().selectAll();
        // Sent to whichever widget has the focus, as a user's typing would be. The selected
        // automatic name is replaced, not added to.
        QTest::keyClicks(QApplication::focusWidget(), "Late");
        ASSERT_TRUE(mixer().draft());
        EXPECT_EQ(mixer().draft()->name, "Late") << start;
        mixer().cancelDraft();
    }
}

TEST_F(PopoverViewTest, SettingsAreAskedForThroughTheFooter)
{
    startWithRows();
    QSignalSpy settings(&view(), &PopoverView::settingsRequested);
    showActive(view());
    // Sent to the view, though the shortcut belongs to the footer: the footer's request has to
    // come out as the view's own signal.
    QTest::keyClick(&view(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.count(), 1);
}

// Pictures of the whole popover in both looks, for a reviewer, under the build's screenshots folder.
TEST_F(PopoverViewTest, Screenshots)
{
    const QDir folder(VARNICK_SCREENSHOTS);
    ASSERT_TRUE(folder.mkpath("."));
    // the frame's bottom edge: 10 points under the footer, or under the first-run panel
    const auto contentBottom = [&] {
        const QWidget* last = view().showsFirstRunPanel() ? static_cast<QWidget*>(view().findChild<FirstRunPanel*>())
                                                          : view().findChild<PopoverFooter*>();
        return last->mapTo(&view(), QPoint(0, last->height())).y() + 10;
    };
    // Saves two pictures per state, such as popover-quiet-silver.png and popover-quiet-black.png.
    // Checks inside are EXPECT, so one failure does not stop the remaining pictures.
    const auto save = [&](const char* name) {
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            applyColorScheme(view(), scheme);
            // the layouts settle over a few passes of the event loop after a change, and a state half
            // way can look settled: let the loop run, then the frame must be as high as its content
            // wants and end 10 points under it
            QTest::qWait(50);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return view().height() == view().sizeHint().height() && view().height() == contentBottom(); },
                2000))
                << name << ": " << view().height() << " for content ending at " << contentBottom() << ", wanting "
                << view().sizeHint().height();
            const QString file = folder.filePath(
                QString("popover-%1-%2.png").arg(name, scheme == ColorScheme::dark ? "black" : "silver"));
            const QImage picture = view().grab().toImage();
            // An image counts device pixels, so this also requires a device pixel ratio of 1.
            EXPECT_EQ(picture.width(), 380);
            EXPECT_TRUE(picture.save(file)) << file.toStdString();
        }
    };

    permissionFramework().setPreflightResult(1);
    startWithRows();
    view().show();
    save("first-run");
    permissionFramework().setPreflightResult(0);
    mixer().setPermission(AudioPermission::Status::granted);
    // Muting the two applications that play makes the popover quiet; both are unmuted again before
    // the next state.
    mixer().toggleMute(kMusic);
    mixer().toggleMute(kVlc);
    save("quiet");

    mixer().toggleMute(kMusic);
    mixer().toggleMute(kVlc);
    mixer().selectMode("focus");
    addApp(1006, kChrome, "Google Chrome", { 16 });
    tickToNextScan();
    m_bridge->deliverTabs(kChrome,
        { makeTab(1, kChrome, true, false, 1, "Lo-fi radio"), makeTab(2, kChrome, true, false, 1, "Podcast") });
    startCall();
    // Gives the lowering some ticks to move the levels before the picture is taken.
    tick(10);
    save("call");
    removeApp(1004);
    tickToNextScan();
    // The call's lowering has to end first, or it would still show in the draft picture.
    for (int i = 0; i < 200 && mixer().isDucking(); ++i)
        tick();

    mixer().startDraft();
    // Starts with everything muted; the toggle then unmutes one application, within the draft.
    mixer().setDraftBase(false);
    mixer().toggleMute(kMusic);
    save("draft");
    mixer().cancelDraft();

    std::vector<Mode> modes = mixer().modes();
    modes.push_back(Mode { "user", "Late night", 0.2, {}, std::nullopt });
    mixer().setModes(modes);
    // The menu path starts the rename in one call, so no pair of taps has to be timed. The mode
    // just appended is the last one.
    view().findChild<ModeKeys*>()->renameFromMenu(mixer().modes().back());
    save("rename");
    mixer().cancelRename();

    // Nine more rows bring the popover well past overviewFrom. The last argument is false for i =
    // 0, 3 and 6, so the rows are of two kinds.
    for (int i = 0; i < 9; ++i)
        addApp(3000 + i, "org.example.player" + std::to_string(i), "Player " + std::to_string(i), { 300u + i },
            i % 3 != 0);
    tickToNextScan();
    save("many");
}

} // namespace
} // namespace popovertest
