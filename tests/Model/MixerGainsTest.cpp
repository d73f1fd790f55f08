/*
 * Checks how volumes, mutes, calls and metering become gains, and when a tap is created, kept,
 * re-made or removed for them. A test sets volumes, starts the Mixer and ticks it, then reads
 * targets and taps through the peer and object counts from the fake backend. Tab gains are read
 * from the recording bridge instead. Applications that appear or leave after the start are noticed
 * on a scan tick, so those tests go on to the next scan before they look.
 */
#include "Model/MixerFixture.h"

#include "platform/log/Log.h"
#include "support/CapturingSink.h"

#include <QCoreApplication>

namespace ca = platform::coreaudio;

namespace modeltest {
namespace {

// Each test begins with Spotify playing through process object 11 at full volume. The live icon is
// off because metering for it would be a reason for a tap of its own.
class MixerGainsTest : public MixerFixture {
protected:
    void SetUp() override
    {
        addApp(1001, kMusic, "Spotify", { 11 });
        mixer().setLiveIcon(false);
    }
    // Counts calls and not successes: a tap whose aggregate device fails afterwards is included.
    int creations() const { return m_backend->callCount(ca::FakeBackend::Call::CreateProcessTap); }
};

TEST_F(MixerGainsTest, AnApplicationAtFullVolumeGetsNoTap)
{
    start();
    tick(3);
    EXPECT_EQ(peer().tapCount(), 0u);
    // The call count also rules out a tap that was made and dropped again between the ticks.
    EXPECT_EQ(creations(), 0);
}

TEST_F(MixerGainsTest, TargetsFollowVolumeAndMute)
{
    start();
    // The steps build on each other: setting 0.8 while muted also ends the mute, and 1.7 ends at a
    // target of 1.0.
    const std::pair<std::function<void()>, float> steps[] = {
        { [&] { mixer().setVolume(kMusic, 0.5); }, 0.5f },
        { [&] { mixer().toggleMute(kMusic); }, 0.0f },
        { [&] { mixer().setVolume(kMusic, 0.8); }, 0.8f },
        { [&] { mixer().setVolume(kMusic, 1.7); }, 1.0f },
    };
    for (const auto& [change, target] : steps) {
        change();
        tick();
        EXPECT_FLOAT_EQ(*peer().target(kMusic), target);
    }
    // one tap throughout, retargeted
    EXPECT_EQ(creations(), 1);
    ASSERT_EQ(m_backend->aggregateDescriptions().size(), 1u);
    EXPECT_EQ(peer().tap(kMusic)->outputUID(), "speakers-uid");
    EXPECT_EQ(peer().tap(kMusic)->processes(), std::vector<ca::AudioObjectID> { 11 });
}

TEST_F(MixerGainsTest, DuringACallOthersAreLoweredButNotTheCallers)
{
    // Zoom plays and uses the microphone, which makes it a caller.
    addApp(1002, kZoom, "Zoom", { 12 }, true, true);
    addApp(1003, kChrome, "Chrome", { 13 });
    addApp(1004, kBrave, "Brave", { 14 });
    mixer().setVolume(kMusic, 0.8);
    mixer().setVolume(kZoom, 0.8);
    mixer().setVolume(kChrome, 0.6);
    mixer().setVolume(kBrave, 0.7);
    start();
    // Chrome hosts a calling tab; Brave reports tabs, which are lowered one by one instead
    m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome, true, true) });
    m_bridge->deliverTabs(kBrave, { makeTab(2, kBrave), makeTab(3, kBrave, true, false, 2) });
    mixer().toggleTabMute(3);
    tick(5);
    ASSERT_FALSE(mixer().meeting().apps.empty());
    tick(10);
    // 0.8 lowered by the call factor 0.3 gives 0.24; the callers below keep their own volumes.
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 0.8f * 0.3f);
    EXPECT_FLOAT_EQ(*peer().target(kZoom), 0.8f);
    EXPECT_FLOAT_EQ(*peer().target(kChrome), 0.6f);
    // Brave's tabs carry the lowering: 1.0 times 0.3 for tab 2 and 0 for the muted tab 3. Lowering
    // the application as well would apply the factor twice.
    EXPECT_FLOAT_EQ(*peer().target(kBrave), 0.7f);
    EXPECT_EQ(m_bridge->lastGains(kBrave), (std::map<std::int64_t, double> { { 2, 0.3 }, { 3, 0.0 } }));
    // the calling tab is never lowered
    EXPECT_EQ(m_bridge->lastGains(kChrome), (std::map<std::int64_t, double> { { 1, 1.0 } }));
}

TEST_F(MixerGainsTest, TabGainsCarryTheirWindowAndGoOutEveryTick)
{
    start();
    m_bridge->deliverTabs(kChrome,
        { makeTab(1, kChrome, true, false, 5), makeTab(2, kChrome, false, false, 5),
            makeTab(3, kChrome, true, false, 6) });
    // An empty tab list still makes Brave a browser that gains are sent to.
    m_bridge->deliverTabs(kBrave, {});
    mixer().setTabVolume(1, 0.5);
    mixer().setTabVolume(2, 1.4);
    mixer().setWindowVolume(kChrome, 5, 0.5);
    m_bridge->sends.clear();
    tick();
    // Tab 1 gets 0.5 times its window's 0.5, which is 0.25. Tab 2 counts as 1.0 despite the 1.4,
    // so the window leaves 0.5. Tab 3 is in window 6 and stays at 1.0.
    EXPECT_EQ(m_bridge->lastGains(kChrome), (std::map<std::int64_t, double> { { 1, 0.25 }, { 2, 0.5 }, { 3, 1.0 } }));
    tick();
    // Two browsers over two ticks, although nothing changed between them.
    ASSERT_EQ(m_bridge->sends.size(), 4u);
    for (const auto& sent : m_bridge->sends)
        EXPECT_EQ(sent.fadeMs, 80);
    EXPECT_TRUE(m_bridge->lastGains(kBrave).empty());

    mixer().toggleWindowMute(kChrome, 6);
    tick();
    EXPECT_EQ(m_bridge->lastGains(kChrome).at(3), 0.0);
}

TEST_F(MixerGainsTest, ANewProcessIsTakenInByTheStandingTapOnTheSameTick)
{
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    const ProcessTap* first = peer().tap(kMusic);
    ASSERT_TRUE(first);
    addProcess(1001, 15);
    tickToNextScan();
    // The same pointer shows that the tap was changed in place, without a gap in the sound that a
    // new one could bring.
    ASSERT_EQ(peer().tap(kMusic), first);
    EXPECT_EQ(first->processes(), (std::vector<ca::AudioObjectID> { 11, 15 }));
    EXPECT_EQ(creations(), 1);
    // One tap accounts for three live objects, also after it took in a second process.
    EXPECT_EQ(m_backend->liveObjects(), 3u);
}

TEST_F(MixerGainsTest, AnOutputChangeMakesEveryTapAgainForTheNewDeviceAtOnce)
{
    addApp(1002, kVlc, "VLC", { 12 });
    mixer().setVolume(kMusic, 0.5);
    mixer().setVolume(kVlc, 0.5);
    start();
    tick();
    ASSERT_EQ(peer().tapCount(), 2u);
    // The single failure is armed after Spotify and VLC have their taps, so it hits Zoom.
    m_backend->failCall(ca::FakeBackend::Call::CreateProcessTap, ca::kAudioHardwareUnspecifiedError, 1);
    addApp(1003, kZoom, "Zoom", { 13 });
    mixer().setVolume(kZoom, 0.5);
    tickToNextScan();
    ASSERT_EQ(peer().tapFailedAt().size(), 1u);

    m_backend->setDefaultOutputDevice(60, "Headphones", "headphones-uid");
    m_backend->fireDefaultOutputDeviceChanged();
    // No tick runs here: the queued notification alone re-makes the taps.
    ASSERT_TRUE(runUntil([&] { return mixer().outputName() == "Headphones"; }));
    EXPECT_EQ(peer().tapCount(), 2u);
    // the new taps beside the old ones, which go once they take in nothing more
    EXPECT_EQ(m_backend->liveObjects(), 12u);
    // With the failure forgotten, Zoom need not wait out its five seconds and gets a tap on the
    // next tick.
    EXPECT_TRUE(peer().tapFailedAt().empty());
    for (const char* id : { kMusic, kVlc })
        EXPECT_EQ(peer().tap(id)->outputUID(), "headphones-uid");

    tick();
    ASSERT_EQ(peer().tapCount(), 3u);
    // Three taps of three objects each; the two old ones are gone.
    EXPECT_EQ(m_backend->liveObjects(), 9u);
    for (const char* id : { kMusic, kVlc, kZoom })
        EXPECT_EQ(peer().tap(id)->outputUID(), "headphones-uid");
}

TEST_F(MixerGainsTest, TapsAreKeptOnlyWhileTheirOutputIsTheDefault)
{
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    ASSERT_TRUE(peer().tap(kMusic));
    // the device changed without a notification: the tap is re-made for the new UID on the next tick
    m_backend->setDefaultOutputDevice(60, "Headphones", "headphones-uid");
    tick();
    ASSERT_TRUE(peer().tap(kMusic));
    EXPECT_EQ(peer().tap(kMusic)->outputUID(), "headphones-uid");
    // no readable output: no tap at all
    m_backend->failProperty(ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyDefaultOutputDevice,
        ca::kAudioHardwareUnspecifiedError);
    tick(2);
    EXPECT_FALSE(peer().tap(kMusic));
    // One creation for each of the two devices, and none while the output could not be read.
    EXPECT_EQ(creations(), 2);
}

TEST_F(MixerGainsTest, AFailedTapWaitsFiveSecondsBeforeTheNextTry)
{
    platform::log::CapturingSink log;
    m_backend->failCall(ca::FakeBackend::Call::CreateAggregateDevice, -50, 1);
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    EXPECT_FALSE(peer().tap(kMusic));
    // The process tap had been created before the aggregate device failed, so it must have been
    // released again.
    EXPECT_EQ(m_backend->liveObjects(), 0u);
    EXPECT_TRUE(log.contains("Varnick: tap failed for com.spotify.client \u2014 aggregate device 만들기 실패 (-50)"));
    ASSERT_EQ(m_services->errors.size(), 1u);
    EXPECT_EQ(m_services->errors[0], (std::pair<std::string, MixerServices::Parameters> { "tap.failed", {} }));

    // The retry is due at exactly 5000 ms: nothing happens at 4900, and the next 100 bring the
    // second attempt. Calling step() directly avoids the 50 ms that tick() would add.
    m_clock.advance(std::chrono::milliseconds(4900));
    peer().step();
    EXPECT_EQ(creations(), 1);
    m_clock.advance(std::chrono::milliseconds(100));
    peer().step();
    EXPECT_EQ(creations(), 2);
    EXPECT_TRUE(peer().tap(kMusic));
    EXPECT_EQ(m_services->errors.size(), 1u);
}

TEST_F(MixerGainsTest, WithoutPermissionNoTapIsMadeButStandingTapsAreKept)
{
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    ASSERT_TRUE(peer().tap(kMusic));
    mixer().setPermission(AudioPermission::Status::denied);
    addApp(1002, kVlc, "VLC", { 12 });
    mixer().setVolume(kVlc, 0.5);
    mixer().setVolume(kMusic, 0.2);
    // Going on to the scan makes sure VLC has been seen, so that its missing tap is due to the
    // permission.
    tickToNextScan();
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 0.2f);
    EXPECT_FALSE(peer().tap(kVlc));
}

TEST_F(MixerGainsTest, ATapBackAtUnityIsRemovedAfterFiveSeconds)
{
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    mixer().setVolume(kMusic, 1.0);
    tick();
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 1.0f);
    ASSERT_EQ(peer().unitySince().count(kMusic), 1u);

    // needed again within the time: the clock stops and the tap stays
    tick(10);
    mixer().setVolume(kMusic, 0.9);
    tick();
    EXPECT_EQ(peer().unitySince().count(kMusic), 0u);
    mixer().setVolume(kMusic, 1.0);
    tick();
    // At exactly five seconds the tap still stands; it takes 50 ms more to remove it, unlike the
    // retry after a failure.
    m_clock.advance(std::chrono::seconds(5));
    peer().step();
    EXPECT_TRUE(peer().tap(kMusic));
    m_clock.advance(std::chrono::milliseconds(50));
    peer().step();
    EXPECT_FALSE(peer().tap(kMusic));
    EXPECT_TRUE(peer().unitySince().empty());
    EXPECT_EQ(m_backend->liveObjects(), 0u);
    EXPECT_EQ(creations(), 1);
}

TEST_F(MixerGainsTest, AnApplicationThatLeavesLosesItsTapOnTheScanTick)
{
    mixer().setVolume(kMusic, 0.5);
    start();
    tick();
    ASSERT_TRUE(peer().tap(kMusic));
    removeApp(1001);
    // Three ticks stay short of the next scan, so the departure has not been noticed yet.
    tick(3);
    ASSERT_TRUE(peer().tap(kMusic));
    tickToNextScan();
    EXPECT_FALSE(peer().tap(kMusic));
    EXPECT_EQ(m_backend->liveObjects(), 0u);
}

TEST_F(MixerGainsTest, MeteringNeedsATapEvenAtFullVolume)
{
    addApp(1002, kVlc, "VLC", { 12 }, false);
    start();
    tick();
    EXPECT_EQ(peer().tapCount(), 0u);
    mixer().setPopoverOpen(true);
    tick();
    EXPECT_FLOAT_EQ(*peer().target(kMusic), 1.0f);
    // only a playing application has something to meter
    EXPECT_FALSE(peer().tap(kVlc));
    mixer().setPopoverOpen(false);
    mixer().setLiveIcon(true);
    // 200 ticks are ten seconds, past the five after which an unneeded tap at unity goes, so the
    // live icon alone keeps this one.
    tick(200);
    EXPECT_TRUE(peer().tap(kMusic));
}

} // namespace
} // namespace modeltest
