/*
 * Checks the rows a Mixer publishes: which applications get one, in what order, and what each says
 * about playing, tabs, windows, tags and gain. The tests put applications into the fixture's audio
 * system and desktop, call start, and then move on by ticks, bridge deliveries or calls on the
 * Mixer before they read a row again. A tick stands for 50 ms and a scan falls on every fifth one,
 * so durations are counted in ticks. Reads of browser windows finish asynchronously, and the tests
 * wait for them with runUntil.
 */
#include "Model/MixerFixture.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"

#include <QSignalSpy>

namespace modeltest {
namespace {

class MixerRowsTest : public MixerFixture {
protected:
    // Keeps the order of rows(), so a comparison checks the sorting as well as the membership.
    std::vector<std::string> rowIDs() const
    {
        std::vector<std::string> ids;
        for (const MixerRow& candidate : m_mixer->rows())
            ids.push_back(candidate.id);
        return ids;
    }
};

// Five idle processes and one playing application give three rows. Processes 3001 and 3002 share a
// bundle ID and merge into one row, Terminal is left out, and Brave gets none because its
// activation policy is Accessory. The scanned application leads although it was added last.
TEST_F(MixerRowsTest, ScannedApplicationsComeFirstThenIdleSoundApplicationsAndBrowsers)
{
    addIdleApp(3001, kChrome, "Google Chrome");
    addIdleApp(3002, kChrome, "Google Chrome");
    addIdleApp(3003, "org.gnome.Terminal", "Terminal");
    addIdleApp(3004, kZoom, "Zoom");
    auto accessory = platform::workspace::regularApplication(3005, kBrave, "Brave");
    accessory.activationPolicy = platform::workspace::ActivationPolicy::Accessory;
    m_workspace->add(accessory);
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    EXPECT_EQ(rowIDs(), (std::vector<std::string> { kMusic, kChrome, kZoom }));
    EXPECT_TRUE(row(kChrome)->isBrowser);
    EXPECT_FALSE(row(kChrome)->playing);
    EXPECT_EQ(row(kChrome)->name, "Google Chrome");
    EXPECT_FALSE(row(kZoom)->isBrowser);
    EXPECT_TRUE(row(kMusic)->playing);
}

// The last scan that hears the stream is at tick 20 and the one at tick 25 finds it silent, hence
// the 0.25 seconds taken off. Tick 70 is 2.5 seconds after tick 20 and the row still plays; tick
// 80 is 3 seconds after it and the row stops. Recency is the start of the spell while it lasts,
// then the last moment heard.
TEST_F(MixerRowsTest, PlayingLastsThreeSecondsAndRecencyMarksTheSpell)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    const double spellStart = platform::dispatch::secondsSinceReferenceDate(m_clock.now());
    tick(20);
    EXPECT_DOUBLE_EQ(row(kMusic)->recency, spellStart);
    setPlaying(11, false);
    tickToNextScan();
    const double lastPlayed = platform::dispatch::secondsSinceReferenceDate(m_clock.now()) - 0.25;
    tick(45);
    EXPECT_TRUE(row(kMusic)->playing);
    EXPECT_DOUBLE_EQ(row(kMusic)->recency, spellStart);
    tick(10);
    EXPECT_FALSE(row(kMusic)->playing);
    EXPECT_NEAR(row(kMusic)->recency, lastPlayed, 1e-6);

    setPlaying(11, true);
    tickToNextScan();
    // Playing again after the pause opens a new spell, so recency moves to this scan and not back
    // to the old start.
    EXPECT_NEAR(row(kMusic)->recency, platform::dispatch::secondsSinceReferenceDate(m_clock.now()), 1e-6);
}

TEST_F(MixerRowsTest, TabsAreShownWhileAudibleCallingOrSet)
{
    // The application's own stream is silent here, so the row can count as playing only through
    // its tabs.
    addApp(2001, kChrome, "Chrome", { 21 }, false);
    start();
    m_bridge->deliverTabs(kChrome,
        { makeTab(1, kChrome, true), makeTab(2, kChrome, false), makeTab(3, kChrome, false, true),
            makeTab(4, kChrome, false) });
    ASSERT_TRUE(row(kChrome));
    ASSERT_EQ(row(kChrome)->tabs.size(), 2u);
    EXPECT_EQ(row(kChrome)->tabs[0].id, 1);
    EXPECT_EQ(row(kChrome)->tabs[1].id, 3);
    // Tab 3 was delivered as calling but not audible; the row reports a calling tab as audible
    // too.
    EXPECT_TRUE(row(kChrome)->tabs[1].audible);
    EXPECT_TRUE(row(kChrome)->playing);

    // Muting tab 4 gives it a setting, which is enough to show it, at once and without a tick. The
    // volume stays 1.0 under the mute and only the gain drops to 0.
    mixer().toggleTabMute(4);
    ASSERT_EQ(row(kChrome)->tabs.size(), 3u);
    EXPECT_EQ(row(kChrome)->tabs[2].id, 4);
    EXPECT_EQ(row(kChrome)->tabs[2].setting, (AppSetting { 1.0, true }));
    EXPECT_EQ(row(kChrome)->tabs[2].gain, 0.0);
    EXPECT_EQ(mixer().connectedBrowsers(), std::vector<std::string> { "Chrome" });
}

TEST_F(MixerRowsTest, TagsFollowTheCallOnBrowsersTabsAndWindows)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addApp(2001, kChrome, "Chrome", { 21 });
    addApp(2002, kBrave, "Brave", { 22 });
    start();
    // Chrome hosts the call; Brave has one playing and one silent muted tab, each in its own window
    m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome, true, true, 1, "Meet"), makeTab(2, kChrome, true, false, 1) });
    BrowserTab silent = makeTab(4, kBrave, false, false, 9);
    m_bridge->deliverTabs(kBrave, { makeTab(3, kBrave, true, false, 8), silent });
    mixer().setTabVolume(4, 0.5);
    // The scan finds the call and takes the first lowering step; ten more ticks are enough to
    // reach the call level of 0.3.
    tickToNextScan();
    tick(10);

    EXPECT_EQ(row(kMusic)->tag, MixerRow::Tag::ducked);
    // The browser itself stays untagged at full gain because its tabs are lowered one by one:
    // lowering it as a whole would lower the meeting tab too.
    EXPECT_EQ(row(kChrome)->tag, std::nullopt);
    EXPECT_EQ(row(kChrome)->gain, 1.0);
    EXPECT_EQ(row(kChrome)->tabs[0].tag, MixerRow::Tag::meeting);
    EXPECT_EQ(row(kChrome)->tabs[1].tag, MixerRow::Tag::ducked);
    // Window 1 holds the meeting tab and a ducked one; the meeting tag wins.
    EXPECT_EQ(row(kChrome)->windows[0].tag, MixerRow::Tag::meeting);
    EXPECT_EQ(row(kBrave)->tag, std::nullopt);
    ASSERT_EQ(row(kBrave)->windows.size(), 2u);
    EXPECT_EQ(row(kBrave)->windows[0].tag, MixerRow::Tag::ducked);
    // its only shown tab is lowered but silent
    EXPECT_EQ(row(kBrave)->tabs[1].tag, MixerRow::Tag::ducked);
    EXPECT_EQ(row(kBrave)->windows[1].tag, std::nullopt);
    EXPECT_FALSE(row(kBrave)->windows[1].playing);
    // The tab's own 0.5 times the call level 0.3.
    EXPECT_NEAR(row(kBrave)->tabs[1].gain, 0.15, 1e-12);
}

TEST_F(MixerRowsTest, ExtensionWindowsTakeTheTitleOfTheirActiveTab)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    start();
    // Window 5 is titled by its active tab although Music comes first in the delivery; window 7
    // has no active tab and takes the title of its only one.
    BrowserTab active = makeTab(2, kChrome, false, false, 5, "Docs");
    active.active = true;
    m_bridge->deliverTabs(kChrome,
        { makeTab(1, kChrome, true, false, 5, "Music"), active, makeTab(3, kChrome, false, false, 7, "Mail") });
    mixer().setWindowVolume(kChrome, 7, 0.4);
    const auto& windows = row(kChrome)->windows;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, 5);
    EXPECT_EQ(windows[0].index, 1);
    EXPECT_EQ(windows[0].title, "Docs");
    EXPECT_EQ(windows[0].tabCount, 2);
    EXPECT_TRUE(windows[0].playing);
    EXPECT_TRUE(windows[0].controllable);
    EXPECT_EQ(windows[1].title, "Mail");
    EXPECT_EQ(windows[1].setting, (AppSetting { 0.4, false }));
    EXPECT_FALSE(windows[1].playing);

    // connected without tabs: no windows at all
    m_bridge->deliverTabs(kChrome, {});
    EXPECT_TRUE(row(kChrome)->windows.empty());
}

TEST_F(MixerRowsTest, BrowsersWithoutTheExtensionShowTheirScriptedWindows)
{
    // Two processes with one bundle ID cost one script, and Safari, connected through its
    // extension, costs none, which makes the count of 1 below.
    addIdleApp(2001, kChrome, "Chrome");
    addIdleApp(2002, kChrome, "Chrome");
    addIdleApp(2003, kSafari, "Safari");
    // Each line holds window ID, tab count and title, separated by tabs; a window's index is its
    // position in the list, from 1.
    m_browsers->setOutput(kChrome, "12\t3\tNews\n13\t1\tMail\n");
    start();
    m_bridge->deliverTabs(kSafari, {});
    tick();
    ASSERT_TRUE(peer().readingWindows());
    // never two reads at once
    peer().readBrowserWindows();
    ASSERT_TRUE(runUntil([&] { return !peer().readingWindows(); }));
    EXPECT_EQ(m_browsers->scriptsRun(), 1);

    const auto& windows = row(kChrome)->windows;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, 12);
    EXPECT_EQ(windows[0].title, "News");
    EXPECT_EQ(windows[0].tabCount, 3);
    EXPECT_EQ(windows[1].index, 2);
    EXPECT_EQ(windows[1].setting, (AppSetting { 1.0, false }));
    EXPECT_FALSE(windows[1].controllable);
    EXPECT_FALSE(windows[1].playing);
    // Safari has a flag of its own and does not appear among the connected browsers.
    EXPECT_TRUE(mixer().safariConnected());
    EXPECT_TRUE(mixer().connectedBrowsers().empty());

    // no browser left to read: the windows go with the first read after the next listing
    m_workspace->remove(2001);
    m_workspace->remove(2002);
    // Ends on tick 200, whose listing drops both processes. A read still running would block the
    // one due at tick 201, so it has to finish first; with no browser to ask, that next read
    // clears the windows without a wait.
    tick(199);
    ASSERT_TRUE(runUntil([&] { return !peer().readingWindows(); }));
    tick();
    EXPECT_TRUE(peer().scriptedWindows().empty());
}

TEST_F(MixerRowsTest, WindowsAreReadEveryTwoSecondsOnlyWhereBrowsersTakeScripts)
{
    addIdleApp(2001, kChrome, "Chrome");
    m_browsers->setOutput(kChrome, "12\t3\tNews\n");
    for (const bool scriptable : { true, false }) {
        SCOPED_TRACE(scriptable ? "scriptable" : "not scriptable");
        relaunch();
        m_browsers->setAvailable(scriptable);
        // The script counter belongs to the fixture and runs on across relaunch, so each pass
        // compares against its own start.
        const int scriptsBefore = m_browsers->scriptsRun();
        platform::log::CapturingSink log;
        start();
        for (int read = 0; read < 2; ++read) {
            // Brings the two passes to ticks 1 and 41, where reads are due.
            tick(read == 0 ? 1 : 40);
            EXPECT_EQ(peer().readingWindows(), scriptable);
            ASSERT_TRUE(runUntil([&] { return !peer().readingWindows(); }));
        }
        // an empty read behind them on the window queue: whatever was queued there has run and logged
        bool flushed = false;
        BrowserWindows::read({}, [&flushed](BrowserWindows::Windows) { flushed = true; });
        ASSERT_TRUE(runUntil([&] { return flushed; }));

        EXPECT_EQ(m_browsers->scriptsRun() - scriptsBefore, scriptable ? 2 : 0);
        EXPECT_EQ(log.contains("Varnick: window list read [\"com.google.Chrome\"]"), scriptable);
        EXPECT_EQ(row(kChrome)->windows.size(), scriptable ? 1u : 0u);
    }
}

TEST_F(MixerRowsTest, ChangesBetweenScansUseTheDesktopOfTheLastListing)
{
    addIdleApp(2001, kChrome, "Google Chrome");
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    const int listed = m_workspace->listings();
    // The last step sets 59 / 100.0, the 0.59 expected below.
    for (int step = 0; step < 60; ++step)
        mixer().setVolume(kMusic, step / 100.0);
    mixer().toggleMute(kChrome);
    m_bridge->deliverTabs(kChrome, { makeTab(7, kChrome) });
    mixer().setTabVolume(7, 0.5);
    m_bridge->disconnect(kChrome);
    EXPECT_EQ(m_workspace->listings(), listed);
    EXPECT_EQ(rowIDs(), (std::vector<std::string> { kMusic, kChrome }));
    EXPECT_EQ(row(kMusic)->setting.volume, 0.59);
    EXPECT_TRUE(row(kChrome)->setting.muted);

    m_bridge->deliverTabs(kChrome, { makeTab(7, kChrome) });
    // Chrome has no audio process here, so its name comes from the last listing, not from a scan.
    EXPECT_EQ(mixer().connectedBrowsers(), std::vector<std::string> { "Google Chrome" });
    EXPECT_EQ(m_workspace->listings(), listed);
}

TEST_F(MixerRowsTest, RowsArePublishedOnlyWhenTheyChange)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    // The spy is made after start, so the first publication is not counted. Four scans then stamp
    // the playing application anew, but its recency keeps the start of the spell, so no row
    // changes.
    QSignalSpy rows(&mixer(), &Mixer::rowsChanged);
    tick(20);
    EXPECT_EQ(rows.count(), 0);
    mixer().setVolume(kMusic, 0.5);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(row(kMusic)->gain, 0.5);
}

} // namespace
} // namespace modeltest
