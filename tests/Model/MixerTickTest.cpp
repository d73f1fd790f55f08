/*
 * Drives a Mixer tick by tick and checks what happens on which tick: scans, window reads, desktop
 * listings, permission reads, call detection and the envelope that lowers other applications. A
 * tick is 50 ms, so 5 ticks make a scan interval, 20 a second and 200 ten seconds. Changes made
 * through the fixture mostly show only after the next scan, which is why tests call tickToNextScan
 * between a change and its check. Start does a scan and a listing of its own at tick 0, and the
 * counts begin from there.
 */
#include "Model/MixerFixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>

namespace modeltest {
namespace {

class MixerTickTest : public MixerFixture {
protected:
    // Whether the last tick scanned: a scan stamps the playing application with the current time.
    bool scanned() const { return peer_lastPlayed(kMusic) == m_clock.now(); }
    // The stamp held in memory, empty for an application not yet heard. The clock moves with each
    // tick, so a stamp left by an earlier scan differs from now, which is what scanned relies on;
    // it therefore needs kMusic to be playing.
    std::optional<platform::dispatch::Clock::Wall> peer_lastPlayed(const std::string& id) const
    {
        const auto& times = MixerTestPeer(*m_mixer).lastPlayed();
        const auto found = times.find(id);
        return found == times.end() ? std::nullopt : std::optional(found->second);
    }
    // The saved copy of the stamp, in seconds since the reference date. It lags behind the one in
    // memory, being written at start and then at tick 200.
    std::optional<double> storedLastPlayed(const std::string& id)
    {
        const auto stored = defaults().dictionaryValue("lastPlayed");
        if (!stored || !stored->contains(id))
            return std::nullopt;
        return stored->at(id).realValue();
    }
};

TEST_F(MixerTickTest, StartConnectsEverythingAndScansOnce)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    EXPECT_EQ(m_bridge->starts, 1);
    EXPECT_EQ(m_backend->listenerCount(), 1u);
    EXPECT_EQ(mixer().outputName(), "Speakers");
    // The scan done by start does not count as a tick.
    EXPECT_EQ(peer().tick(), 0);
    ASSERT_EQ(peer().apps().size(), 1u);
    EXPECT_EQ(storedLastPlayed(kMusic), platform::dispatch::secondsSinceReferenceDate(m_clock.now()));
    ASSERT_EQ(mixer().rows().size(), 1u);
    EXPECT_EQ(mixer().rows()[0].id, kMusic);
}

TEST_F(MixerTickTest, WorkHappensAtItsTicks)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addIdleApp(2001, kChrome, "Chrome");
    // A preflight result of 1 reads as denied and 0 as granted. The switch to 0 comes right after
    // start, so the loop can see at which tick the Mixer looks again.
    permissionFramework().setPreflightResult(1);
    start();
    EXPECT_EQ(mixer().permission(), AudioPermission::Status::denied);
    const double startTime = *storedLastPlayed(kMusic);
    permissionFramework().setPreflightResult(0);

    for (int n = 1; n <= 200; ++n) {
        SCOPED_TRACE(n);
        tick();
        EXPECT_EQ(scanned(), n % 5 == 0);
        // True at ticks 1, 41, 81, 121 and 161, the five scripts counted at the end. Each read is
        // waited for, or it could still be running at the next tick and fail this check.
        EXPECT_EQ(peer().readingWindows(), n % 40 == 1);
        if (peer().readingWindows()) {
            ASSERT_TRUE(runUntil([&] { return !peer().readingWindows(); }));
        }
        const double stored = *storedLastPlayed(kMusic);
        // Compares two conditions: the saved stamp stays that of start for exactly as long as n is
        // below 200.
        EXPECT_EQ(stored == startTime, n < 200);
        // a missing permission is read again once a second only
        EXPECT_EQ(mixer().permission() == AudioPermission::Status::granted, n >= 20);
    }
    EXPECT_EQ(m_browsers->scriptsRun(), 5);
}

TEST_F(MixerTickTest, TheDesktopIsListedEveryTenSecondsWhenThePopoverOpensAndEverySecondWhileItShows)
{
    start();
    const int atStart = m_workspace->listings();
    addIdleApp(2001, kZoom, "Zoom");
    // One tick short of the listing: the new application stays unknown, and without a scanned one
    // there are no rows.
    tick(199);
    EXPECT_EQ(m_workspace->listings(), atStart);
    EXPECT_TRUE(mixer().rows().empty());
    tick();
    EXPECT_EQ(m_workspace->listings(), atStart + 1);
    ASSERT_EQ(mixer().rows().size(), 1u);

    addIdleApp(2002, kMusic, "Spotify");
    // Opening lists at once, here at tick 200, without waiting for a tick. The next listing comes
    // 20 ticks later, at tick 220, instead of at tick 400.
    mixer().setPopoverOpen(true);
    EXPECT_EQ(m_workspace->listings(), atStart + 2);
    EXPECT_EQ(mixer().rows().size(), 2u);
    addIdleApp(2003, kVlc, "VLC");
    tick(19);
    EXPECT_EQ(m_workspace->listings(), atStart + 2);
    EXPECT_EQ(mixer().rows().size(), 2u);
    tick();
    EXPECT_EQ(m_workspace->listings(), atStart + 3);
    EXPECT_EQ(mixer().rows().size(), 3u);
}

// Grouping asks the desktop about every process: between listings it is redone only when the audio
// system reports other process objects, and each such change is seen at the next scan.
TEST_F(MixerTickTest, ProcessesAreGroupedAgainWhenTheirObjectsChangeAndAtEachListing)
{
    int asked = 0;
    // Stands in for the system's lookup of the responsible process while it is in scope. It names
    // each process as responsible for itself, so applications stay separate, and counts how often
    // grouping asks.
    const platform::responsibility::ScopedFunction counting([&asked](pid_t pid) {
        ++asked;
        return pid;
    });
    addApp(1001, kMusic, "Spotify", { 11 }, false);
    start();
    tick(20);
    EXPECT_EQ(asked, 1) << "four scans of the same process objects";

    // Looks the application up anew on each call, because a scan may rebuild the list and leave an
    // old pointer dangling.
    const auto app = [&](const std::string& id) -> const AudioApp* {
        const auto& apps = peer().apps();
        const auto found = std::find_if(apps.begin(), apps.end(), [&](const AudioApp& a) { return a.bundleID == id; });
        return found == apps.end() ? nullptr : &*found;
    };
    // The order matters, since each change builds on those before it: VLC arrives with the first,
    // opens its microphone in the fourth and ends in the fifth.
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<bool()> seen;
    } changes[] = {
        { "a new application's stream", [&] { addApp(1002, kVlc, "VLC", { 12 }); }, [&] { return app(kVlc); } },
        { "a stream starts playing", [&] { setPlaying(11, true); },
            [&] { return app(kMusic) && app(kMusic)->isPlaying; } },
        { "another stream of a known process", [&] { addProcess(1001, 13); },
            [&] { return app(kMusic) && app(kMusic)->processes.size() == 2; } },
        { "a microphone opens", [&] { setMic(12, true); }, [&] { return app(kVlc) && app(kVlc)->usesMic; } },
        { "an application ends", [&] { removeApp(1002); }, [&] { return !app(kVlc); } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.change);
        const int before = asked;
        change.make();
        tickToNextScan();
        EXPECT_TRUE(change.seen());
        EXPECT_GT(asked, before);
    }

    // an answer of the desktop that changed under the same process objects is taken at its next listing
    m_workspace->remove(1001);
    m_workspace->add(platform::workspace::regularApplication(1001, kMusic, "Spotify Premium"));
    // The five changes took one scan each, from tick 20 to tick 45, so this runs on to the listing
    // at tick 200.
    while (peer().tick() % 200 != 0)
        tick();
    ASSERT_NE(app(kMusic), nullptr);
    EXPECT_EQ(app(kMusic)->name, "Spotify Premium");
}

TEST_F(MixerTickTest, AGrantedPermissionIsNotReadAgain)
{
    start();
    // Would read as denied if it were looked at; 40 ticks pass two of the once-a-second reads at
    // which a missing permission is checked.
    permissionFramework().setPreflightResult(1);
    tick(40);
    EXPECT_EQ(mixer().permission(), AudioPermission::Status::granted);
}

TEST_F(MixerTickTest, ACallIsDetectedAtTheNextScanAndReportedOnce)
{
    addApp(1001, kZoom, "Zoom", { 11 }, true, false);
    addApp(1002, kSlack, "Slack", { 12 }, true, false);
    start();
    QSignalSpy meeting(&mixer(), &Mixer::meetingChanged);
    // the label is told with the call, never one scan behind it
    std::vector<std::string> labels;
    QObject::connect(&mixer(), &Mixer::meetingChanged, [&] { labels.push_back(mixer().meetingLabel()); });

    setMic(11, true);
    // Four ticks stop just short of the scan at tick 5, the first that can see the microphone.
    tick(4);
    EXPECT_TRUE(mixer().meeting().apps.empty());
    tick();
    EXPECT_EQ(mixer().meeting().apps, std::set<std::string> { kZoom });
    EXPECT_EQ(mixer().meetingLabel(), "Zoom");

    // the caller changes without a gap: the same call goes on
    setMic(12, true);
    // This scan sees both microphones open, so the set of callers goes from Zoom to both to Slack
    // and is never empty. That keeps it one call: three changes are signalled but one start is
    // reported. While both are in it, the label stays with Zoom.
    tickToNextScan();
    setMic(11, false);
    tickToNextScan();
    EXPECT_EQ(mixer().meeting().apps, std::set<std::string> { kSlack });
    EXPECT_EQ(mixer().meetingLabel(), "Slack");
    ASSERT_EQ(m_services->events.size(), 1u);
    EXPECT_EQ(m_services->events[0].first, "call.started");
    EXPECT_EQ(m_services->events[0].second, (MixerServices::Parameters { { "where", "app" } }));
    EXPECT_EQ(meeting.count(), 3);
    EXPECT_EQ(labels, (std::vector<std::string> { "Zoom", "Zoom", "Slack" }));

    // Skipping holds for the running call only: the scan that finds the call over clears it, and
    // the next call is reported as a new one.
    mixer().skipMeeting();
    setMic(12, false);
    tickToNextScan();
    EXPECT_EQ(mixer().meeting(), MeetingState {});
    EXPECT_EQ(mixer().meetingLabel(), "");
    EXPECT_FALSE(mixer().skippedMeeting());

    setMic(11, true);
    tickToNextScan();
    EXPECT_EQ(m_services->events.size(), 2u);
}

TEST_F(MixerTickTest, ACallingTabIsLabelledByItsBrowserAndReportedAsATab)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    start();
    // With an empty title the label falls back to the host name of the tab's page.
    BrowserTab untitled = makeTab(7, kChrome, false, true, 1, "");
    m_bridge->deliverTabs(kChrome, { makeTab(6, kChrome), untitled });
    tickToNextScan();
    EXPECT_EQ(mixer().meeting().tabs, std::set<std::int64_t> { 7 });
    EXPECT_EQ(mixer().meeting().tabHosts, std::set<std::string> { kChrome });
    EXPECT_EQ(mixer().meetingLabel(), "Chrome \u203A example.com");
    ASSERT_EQ(m_services->events.size(), 1u);
    EXPECT_EQ(m_services->events[0].second.at("where"), "tab");

    // a browser without audio processes is not among the scanned applications
    removeApp(2001);
    // A delivery replaces the browser's earlier tabs, so tab 7 is gone and tab 8 carries the call.
    // With Chrome no longer scanned, the label uses the general word Browser.
    m_bridge->deliverTabs(kChrome, { makeTab(8, kChrome, false, true, 1, "Meet") });
    tickToNextScan();
    EXPECT_EQ(mixer().meetingLabel(), "Browser \u203A Meet");

    // the tabs of a disconnected browser leave the call at the next scan
    m_bridge->disconnect(kChrome);
    EXPECT_FALSE(mixer().meeting().tabs.empty());
    tickToNextScan();
    EXPECT_TRUE(mixer().meeting().tabs.empty());
}

TEST_F(MixerTickTest, TheSelfTestCallReplacesDetection)
{
    addApp(1001, kZoom, "Zoom", { 11 }, true, true);
    start();
    EXPECT_EQ(mixer().meeting().apps, std::set<std::string> { kZoom });
    // The given state takes the place of detection and is not merged with it: Zoom's microphone
    // stays open, yet Zoom leaves the call until the override is withdrawn. Both switches take
    // effect at the next scan.
    mixer().setSelfTestMeeting(MeetingState { { "com.example.fake-call" }, {}, {} });
    tickToNextScan();
    EXPECT_EQ(mixer().meeting().apps, std::set<std::string> { "com.example.fake-call" });
    mixer().setSelfTestMeeting(std::nullopt);
    tickToNextScan();
    EXPECT_EQ(mixer().meeting().apps, std::set<std::string> { kZoom });
}

// Lowering from 1.0 to 0.3 takes ten ticks, 0.07 on the first; rising back takes twenty, 0.035 on
// the first. The music's own volume is 1.0, so the tap's target shows the envelope directly.
TEST_F(MixerTickTest, TheEnvelopeLowersHoldsAndRisesThroughACall)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addApp(1002, kZoom, "Zoom", { 12 }, true, false);
    mixer().setLiveIcon(false);
    start();
    QSignalSpy ducking(&mixer(), &Mixer::isDuckingChanged);
    // At full volume, outside a call and with the live icon off, the application has no tap.
    EXPECT_FALSE(peer().tap(kMusic));

    setMic(12, true);
    tickToNextScan();
    // the scan runs before the envelope's step, so lowering starts on the scan's own tick
    EXPECT_NEAR(*peer().target(kMusic), 0.93f, 1e-6);
    EXPECT_TRUE(mixer().isDucking());
    // Nine steps are done with the scan's own, still above the call level; the tenth reaches 0.3.
    tick(8);
    EXPECT_GT(*peer().target(kMusic), 0.3f + 1e-4);
    tick();
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 0.3f);
    // the caller itself is not lowered and needs no tap
    EXPECT_FALSE(peer().tap(kZoom));
    ASSERT_FALSE(mixer().rows().empty());

    tick(100);
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 0.3f);
    setMic(12, false);
    tickToNextScan();
    EXPECT_TRUE(mixer().meeting().apps.empty());
    // After the scan that finds the call over, the level holds for 38 more ticks and starts to
    // rise on the 39th, so a short gap does not bring the music back.
    tick(38);
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 0.3f);
    tick();
    EXPECT_NEAR(*peer().target(kMusic), 0.335f, 1e-5);
    // Nineteen of the twenty rising steps; ducking counts as on until the last one reaches 1.0.
    tick(18);
    EXPECT_LT(*peer().target(kMusic), 1.0f);
    EXPECT_TRUE(mixer().isDucking());
    tick();
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 1.0f);
    EXPECT_FALSE(mixer().isDucking());
    // One signal for the start and one for the end, none for the steps between.
    EXPECT_EQ(ducking.count(), 2);
}

TEST_F(MixerTickTest, NothingIsLoweredWhenCallsLowerNothing)
{
    struct Case {
        const char* name;
        std::function<void(Mixer&)> setUp;
    };
    const Case cases[] = {
        { "calls off", [](Mixer& m) { m.setDuckEnabled(false); } },
        { "skipped", [](Mixer& m) { m.skipMeeting(); } },
        { "mode without a call level", [](Mixer& m) { m.selectMode("movie"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addApp(1001, kMusic, "Spotify", { 11 });
        addApp(1002, kZoom, "Zoom", { 12 }, true, true);
        start();
        // The scan in start has already found the call, and the setting comes before the first
        // tick, so the envelope has taken no step yet. Forty ticks are far more than the ten that
        // lowering needs.
        c.setUp(mixer());
        tick(40);
        // The call is still known in each case; only the lowering is off.
        EXPECT_FALSE(mixer().meeting().apps.empty());
        EXPECT_DOUBLE_EQ(peer().envelope().value, 1.0);
        EXPECT_FALSE(mixer().isDucking());
        relaunch();
        // The next case adds processes 1001 and 1002 again, so they have to be gone first.
        removeApp(1001);
        removeApp(1002);
    }
}

TEST_F(MixerTickTest, RowsFollowTheEnvelopeOnEvenTicks)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addApp(1002, kZoom, "Zoom", { 12 }, true, true);
    start();
    // The call is found at start and lowering takes ten ticks, so the envelope is still moving at
    // ticks 6, 7 and 8. Ticks 6 and 8 publish rows; tick 7 moves the envelope without doing so.
    tick(5);
    QSignalSpy rows(&mixer(), &Mixer::rowsChanged);
    tick();
    EXPECT_EQ(rows.count(), 1);
    tick();
    EXPECT_EQ(rows.count(), 1);
    tick();
    EXPECT_EQ(rows.count(), 2);
    ASSERT_EQ(mixer().rows().size(), 2u);
    EXPECT_NEAR(mixer().rows()[0].gain, peer().envelope().value, 1e-9);
}

} // namespace
} // namespace modeltest
