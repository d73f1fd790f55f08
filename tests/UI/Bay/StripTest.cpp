/*
 * Follows a channel from model rows through StripInputs to the ChannelStrip widget, and from there
 * back into the Mixer. The first tests check derived texts, colours and limits without a widget.
 * The fixture tests then press faders and mute keys and look for the result in the mixer's rows
 * and in the strip itself. Some reach their strips by channel id through a ChannelBay, which keeps
 * them in step with the mixer; others hand channels to a lone strip with setChannel. Each fixture
 * test calls start() before it builds a widget.
 */
#include "Model/MixerFixture.h"
#include "UI/Bay/BayTestSupport.h"
#include "UI/Bay/ChannelBay.h"
#include "UI/Bay/ChannelStrip.h"
#include "UI/Bay/LevelMeter.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Bay/StripInputs.h"
#include "UI/Bay/VFader.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace baytest;
using namespace modeltest;

// The gain is passed apart from the setting, so that a row can have its volume at 0.8 and be heard
// at 0.24. The fixed id "music" is also the key under which a level is published further down.
MixerRow appRow(AppSetting setting, double gain, std::optional<MixerRowTag> tag, bool playing)
{
    MixerRow row;
    row.id = "music";
    row.name = "Music";
    row.setting = setting;
    row.gain = gain;
    row.tag = tag;
    row.playing = playing;
    return row;
}

Channel appChannel(MixerRow row)
{
    // Copied before the row is moved into the App, so that the channel id never comes from a
    // moved-from string.
    const std::string id = row.id;
    return { id, Channel::App { std::move(row) }, std::nullopt };
}

// The fixed fields return in the expectations: index 2 as "win 2", the title and 3 tabs in the
// help text, and 0.7 as "70%".
WindowRow windowRow(bool controllable, bool muted)
{
    WindowRow window;
    window.id = 9;
    window.index = 2;
    window.title = "Docs";
    window.tabCount = 3;
    window.setting = { 0.7, muted };
    window.controllable = controllable;
    window.playing = true;
    return window;
}

TEST(StripInputsLooks, FollowSettingTagAndPlaying)
{
    struct Case {
        const char* name;
        MixerRow row;
        const char* readout;
        LedColor meter;
        const char* word;
        bool accent;
        bool boosted;
    };
    // The readout follows the gain while the row plays and its own volume while it is quiet: the
    // ducked row with volume 0.8 and gain 0.24 reads 24% in one case and 80% in the other. Muting
    // comes before both and reads "off".
    const Case cases[] = {
        { "playing at 100 %", appRow({ 1, false }, 1, std::nullopt, true), "100%", LedColor::ink, "Playing", false,
            false },
        { "lowered for a call", appRow({ 0.8, false }, 0.24, MixerRowTag::ducked, true), "24%", LedColor::orange,
            "Lowered", true, false },
        { "in the call", appRow({ 0.8, false }, 0.8, MixerRowTag::meeting, true), "80%", LedColor::orange, "Call", true,
            false },
        { "muted", appRow({ 0.6, true }, 0, std::nullopt, true), "off", LedColor::off, "Muted", false, false },
        { "boosted", appRow({ 1.5, false }, 1.5, std::nullopt, true), "150%", LedColor::ink, "Playing", false, true },
        { "tagged ducked while quiet", appRow({ 0.8, false }, 0.24, MixerRowTag::ducked, false), "80%", LedColor::off,
            "Quiet", false, false },
        { "muted in the call", appRow({ 0.8, true }, 0, MixerRowTag::meeting, true), "off", LedColor::off, "Call", true,
            false },
    };
    for (const Case& c : cases) {
        const auto in = StripInputs::of(appChannel(c.row), false);
        // of() gives an optional, so it has to be checked before the dereferences below. A failed
        // ASSERT leaves the whole test, and the later cases do not run.
        ASSERT_TRUE(in) << c.name;
        EXPECT_EQ(in->readout(), c.readout) << c.name;
        EXPECT_EQ(in->meterColor(), c.meter) << c.name;
        EXPECT_EQ(in->meterWord(), c.word) << c.name;
        // Either state gives the accent. A muted row in the call keeps it, and the word "Call" as
        // well, although its meter is off; a ducked row that is quiet loses it.
        EXPECT_EQ(in->inCall() || in->lowered(), c.accent) << c.name;
        EXPECT_EQ(in->boosted(), c.boosted) << c.name;
    }
}

TEST(StripInputsKinds, NamesLabelsAndLimitsPerKind)
{
    MixerRow browser = appRow({ 1, false }, 1, std::nullopt, true);
    // A single tab is enough to turn the application's short name into "all", while its label
    // stays "Music".
    browser.tabs.push_back(TabRow {});
    auto app = StripInputs::of(appChannel(browser), true);
    EXPECT_EQ(app->name, "all");
    EXPECT_EQ(app->label, "Music");
    // Passing true raises the top of the scale to 2 for an application only; the tab and the
    // window below get true as well and stay at 1.
    EXPECT_EQ(app->max, 2);
    EXPECT_EQ(app->iconSize, 22);
    EXPECT_EQ(app->meterID, "music");
    EXPECT_EQ(StripInputs::of(appChannel(appRow({}, 1, std::nullopt, false)), false)->name, "Music");

    TabRow tab;
    tab.host = "www.news.example";
    tab.setting = { 0.5, false };
    tab.gain = 0.25;
    tab.audible = true;
    tab.tag = MixerRowTag::ducked;
    const auto tabIn = StripInputs::of({ "music#1", Channel::Tab { "music", tab }, "Music" }, true);
    EXPECT_EQ(tabIn->name, "news");
    EXPECT_EQ(tabIn->label, "www.news.example"); // an empty title: the host, unchanged
    EXPECT_EQ(tabIn->max, 1);
    EXPECT_EQ(tabIn->iconSize, 16);
    EXPECT_EQ(tabIn->iconID, "music");
    EXPECT_EQ(tabIn->meterID, std::nullopt);
    // The tab is audible, so the gain of 0.25 is shown and not the volume of 0.5.
    EXPECT_EQ(tabIn->readout(), "25%");

    // For a window that cannot be controlled "ext" comes before the mute state, so both values of
    // muted have to read the same.
    for (const bool muted : { false, true }) {
        const auto window
            = StripInputs::of({ "music@9", Channel::Window { "music", windowRow(false, muted) }, "Music" }, true);
        EXPECT_EQ(window->name, "win 2");
        EXPECT_EQ(window->label, "Window 2, Docs");
        EXPECT_EQ(window->max, 1);
        EXPECT_FALSE(window->enabled);
        EXPECT_EQ(window->readout(), "ext") << muted;
        EXPECT_EQ(window->help, "Docs · 3 tabs\nLoad the Varnick browser extension to control each window.");
    }
    const auto controlled
        = StripInputs::of({ "music@9", Channel::Window { "music", windowRow(true, false) }, "" }, false);
    EXPECT_EQ(controlled->help, "Docs · 3 tabs");
    EXPECT_EQ(controlled->readout(), "70%");
    // A Fold yields no inputs, so callers must test the optional before they use it.
    EXPECT_FALSE(StripInputs::of({ "music#more", Channel::Fold { "music", 3 }, "Music" }, false));
}

class StripTest : public MixerFixture {
protected:
    // The point of the fader column at `value` of a 0…max scale, in the fader's coordinates.
    static QPointF faderPoint(double value, double max)
    {
        // scaleWidth + gap is the left edge of the fader column, and 11 more reaches its middle.
        // In y, 6 is half the cap's height and 120 the travel, so 0.25 of 1 lies at 6 + 90 = 96.
        // The numbers hold only for a fader 132 points tall.
        return { VFader::scaleWidth + VFader::gap + 11.0, 6 + 120 * (1 - value / max) };
    }
};

TEST_F(StripTest, AnApplicationStripDrivesTheMixer)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    ScrollSpot spot;
    std::set<std::string> expanded;
    ChannelBay bay(mixer(), spot, expanded);
    // The cast gives null if the column is another kind of widget, so the assertion must come
    // before the first use.
    auto* strip = qobject_cast<ChannelStrip*>(bay.column(kMusic));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->inputs().readout(), "100%");
    EXPECT_EQ(strip->inputs().meterWord(), "Playing");

    VFader& fader = strip->fader();
    // The press and the move each write a value: 0.4 goes to the mixer first and 0.25 replaces it.
    press(fader, faderPoint(0.4, 1));
    moveTo(fader, faderPoint(0.25, 1));
    release(fader, faderPoint(0.25, 1));
    EXPECT_EQ(row(kMusic)->setting, (AppSetting { 0.25, false }));
    EXPECT_DOUBLE_EQ(fader.shownValue(), 0.25);
    EXPECT_EQ(strip->inputs().readout(), "25%");

    QAccessibleInterface* key = QAccessible::queryAccessibleInterface(&strip->muteKey());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->role(), QAccessible::Button);
    EXPECT_EQ(key->text(QAccessible::Name), "Mute Spotify");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&fader)->text(QAccessible::Name), "Spotify volume");
    EXPECT_EQ(strip->meter().accessibleName(), "Playing");

    // Muting changes only the flag. The setting keeps its 0.25, so the fader stays where it is
    // while the readout turns to "off".
    QTest::mouseClick(&strip->muteKey(), Qt::LeftButton);
    EXPECT_EQ(row(kMusic)->setting, (AppSetting { 0.25, true }));
    EXPECT_EQ(strip->inputs().readout(), "off");
    EXPECT_EQ(strip->meter().accessibleName(), "Muted");
    EXPECT_EQ(key->text(QAccessible::Name), "Unmute Spotify");
    EXPECT_DOUBLE_EQ(fader.shownValue(), 0.25); // a muted channel shows its volume
    EXPECT_EQ(colorAt(picture(strip->muteKey()), 2, 2), Palette::orange());
    // The dimming is a graphics effect on the whole strip that exists only while the channel is
    // muted. A widget owns its effect, so dim must not be used once the unmuting below has removed
    // it.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(strip->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);

    // moving the fader unmutes
    press(fader, faderPoint(0.6, 1));
    // One press changes both parts of the setting, from 0.25 muted to 0.6 unmuted, without a click
    // on the mute key.
    EXPECT_EQ(row(kMusic)->setting, (AppSetting { 0.6, false }));
    EXPECT_FALSE(strip->graphicsEffect());
    EXPECT_EQ(colorAt(picture(strip->muteKey()), 2, 2), Palette::silver().key);

    // with boost allowed the scale reaches 200 % and the bay hands the strip the new top
    mixer().setAllowBoost(true);
    EXPECT_DOUBLE_EQ(fader.scaleMax(), 2);
    // 1.5 of 2 lies at y = 6 + 120 × 0.25 = 36. On a scale up to 1 the same point means 0.75, so
    // the result also shows that the press is read against the new top.
    press(fader, faderPoint(1.5, 2));
    EXPECT_EQ(row(kMusic)->setting, (AppSetting { 1.5, false }));
    EXPECT_EQ(strip->inputs().readout(), "150%");
    EXPECT_TRUE(strip->inputs().boosted());
}

TEST_F(StripTest, TabAndWindowStripsDriveTheirOwnSettings)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    start();
    // Tab 1 sits in window 5 and tab 2 in window 7, which gives the column ids ending in #2 and @7
    // below. Tab 2 has an empty title, so its mute key is named after example.com instead.
    m_bridge->deliverTabs(
        kChrome, { makeTab(1, kChrome, true, false, 5, "Music"), makeTab(2, kChrome, true, false, 7, "") });
    ScrollSpot spot;
    std::set<std::string> expanded;
    ChannelBay bay(mixer(), spot, expanded);

    auto* tab = qobject_cast<ChannelStrip*>(bay.column(std::string(kChrome) + "#2"));
    ASSERT_TRUE(tab);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&tab->muteKey())->text(QAccessible::Name), "Mute example.com");
    press(tab->fader(), faderPoint(0.3, 1));
    EXPECT_EQ(row(kChrome)->tabs[1].setting, (AppSetting { 0.3, false }));
    QTest::mouseClick(&tab->muteKey(), Qt::LeftButton);
    EXPECT_TRUE(row(kChrome)->tabs[1].setting.muted);
    EXPECT_EQ(tab->inputs().readout(), "off");
    EXPECT_EQ(row(kChrome)->setting, (AppSetting { 1, false })); // the browser's own setting is untouched

    auto* window = qobject_cast<ChannelStrip*>(bay.column(std::string(kChrome) + "@7"));
    ASSERT_TRUE(window);
    // The number shown is the window's index, not its id, which is 7.
    EXPECT_EQ(window->inputs().name, "win 2");
    press(window->fader(), faderPoint(0.55, 1));
    EXPECT_EQ(row(kChrome)->windows[1].setting, (AppSetting { 0.55, false }));
    QTest::mouseClick(&window->muteKey(), Qt::LeftButton);
    EXPECT_TRUE(row(kChrome)->windows[1].setting.muted);
    // The other window has to stay unmuted, which shows that the click reached one window and not
    // the browser as a whole.
    EXPECT_FALSE(row(kChrome)->windows[0].setting.muted);
}

TEST_F(StripTest, AWindowWithoutTheExtensionIsInert)
{
    start();
    // This strip stands alone, without a bay, so it can show a window that the mixer was never
    // told about.
    ChannelStrip strip(mixer());
    strip.setChannel({ "music@9", Channel::Window { "music", windowRow(false, false) }, "Music" });
    EXPECT_FALSE(strip.fader().isEnabled());
    EXPECT_FALSE(strip.muteKey().isEnabled());
    EXPECT_EQ(strip.toolTip(), "Docs · 3 tabs\nLoad the Varnick browser extension to control each window.");
    press(strip.fader(), faderPoint(0.2, 1));
    QTest::mouseClick(&strip.muteKey(), Qt::LeftButton);
    // nothing reached the Mixer: a set window would have got a setting of its own
    EXPECT_TRUE(MixerTestPeer(mixer()).windowSettings().empty());

    // the fader is drawn at 35 %: its slot shows lighter than a live fader's
    ChannelStrip live(mixer());
    // This strip differs from the first only in being controllable, so a different colour at the
    // same point comes from the disabled look.
    live.setChannel({ "music@9", Channel::Window { "music", windowRow(true, false) }, "Music" });
    // Adding the fader's top left turns fader coordinates into those of the strip's picture. At
    // volume 0.7 the cap starts at 120 × 0.3 = 36 and is 12 tall, so row 100 is bare slot well
    // below it.
    const QPoint slot = strip.fader().geometry().topLeft() + QPoint(VFader::scaleWidth + VFader::gap + 11, 100);
    EXPECT_EQ(colorAt(picture(live), slot.x(), slot.y()), Palette::silver().slot);
    // A margin of 50 is asked for instead of an exact colour, because the blend also depends on
    // what lies behind the fader.
    EXPECT_GT(colorAt(picture(strip), slot.x(), slot.y()).lightness(), Palette::silver().slot.lightness() + 50);
}

TEST_F(StripTest, CapAndLedColoursFollowTheCall)
{
    start();
    ChannelStrip strip(mixer());
    // The positions are read once, before a channel is set, and serve for every picture, so the
    // layout must not shift from one channel to the next.
    const QPoint fader = strip.fader().geometry().topLeft();
    const QPoint meter = strip.meter().geometry().topLeft();
    // cap at 80 % of 120 points of travel: its top 24 points down; a point of its face left of the groove
    const QPoint cap = fader + QPoint(VFader::scaleWidth + VFader::gap + 2, 24 + 3);
    const QPoint firstLed = meter + QPoint(1, 3);
    // The LEDs repeat every 6 points: the sixth begins at 5 × 6 = 30, and 1 more lands on its
    // face.
    const QPoint lastLed = meter + QPoint(5 * 6 + 1, 3);
    // A full level lights all six LEDs of a live row, so differences between the cases come from
    // the row's state and not from loudness.
    mixer().meters().setLevels({ { "music", 1.0F } });

    const Palette& p = Palette::silver();
    struct Case {
        const char* name;
        MixerRow row;
        QColor cap;
        QColor led;
    };
    // Every row keeps its volume at 0.8, and the fader shows the volume, not the gain. If the
    // lowered row's gain of 0.24 were drawn, the cap would start near 91 and the sample would miss
    // it.
    const Case cases[] = {
        { "playing", appRow({ 0.8, false }, 0.8, std::nullopt, true), p.cap, p.ink },
        { "lowered", appRow({ 0.8, false }, 0.24, MixerRowTag::ducked, true), Palette::orange(), Palette::orange() },
        { "in the call", appRow({ 0.8, false }, 0.8, MixerRowTag::meeting, true), Palette::orange(),
            Palette::orange() },
        { "ducked but quiet", appRow({ 0.8, false }, 0.24, MixerRowTag::ducked, false), p.cap, p.ledOff },
    };
    for (const Case& c : cases) {
        strip.setChannel(appChannel(c.row));
        const QImage image = picture(strip);
        EXPECT_EQ(colorAt(image, cap.x(), cap.y()), c.cap) << c.name;
        EXPECT_EQ(colorAt(image, firstLed.x(), firstLed.y()), c.led) << c.name;
        // On a lit meter the last LED is orange even when the first is ink. The quiet row is left
        // out because its LEDs are dark.
        if (c.led != p.ledOff) {
            EXPECT_EQ(colorAt(image, lastLed.x(), lastLed.y()), Palette::orange()) << c.name;
        }
    }

    // a live tab has no level of its own: its first LED only
    TabRow tab;
    tab.audible = true;
    tab.setting = { 0.8, false };
    strip.setChannel({ "music#1", Channel::Tab { "music", tab }, "Music" });
    // The full level of "music" is still published here, so a count of 1 shows that the tab does
    // not borrow its application's level.
    EXPECT_EQ(strip.meter().litSegments(), 1);
    tab.audible = false;
    // The strip learns of the change to the local tab only through another setChannel.
    strip.setChannel({ "music#1", Channel::Tab { "music", tab }, "Music" });
    EXPECT_EQ(strip.meter().litSegments(), 0);
}

} // namespace
