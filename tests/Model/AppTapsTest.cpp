/*
 * Runs AppTaps against a fake audio backend and a manual clock, and checks when it makes, keeps,
 * moves and drops the taps that change an application's volume. Each test sets the listed
 * applications and the wanted level for each, runs one or more passes of update, and then looks at
 * the taps, the recorded backend events and the count of live objects. Time moves only when a test
 * advances the clock. Object ids are handed out in sequence by the fake, so the expected events
 * depend on the order of creation.
 */
#include "Model/AppTaps.h"

#include "platform/dispatch/Clock.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/FakeBackend.h"
#include "support/ManualClock.h"
#include "support/NoRandomNumbers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ca = platform::coreaudio;
using namespace std::chrono_literals;

namespace {

constexpr const char* kMusic = "com.spotify.client";
constexpr const char* kVlc = "org.videolan.vlc";
constexpr const char* kFailedLine = "Varnick: tap failed for com.spotify.client \u2014 ";

class AppTapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend is installed for the whole process, so the previous one is kept and put back
        // at the end.
        m_previous = ca::installBackend(m_backend);
        m_backend->setDefaultOutputDevice(50, "Speakers", "speakers-uid");
    }
    void TearDown() override
    {
        // The taps have to go while the fake is still installed. As a member, m_taps outlives this
        // method, and anything it still held would be released through the restored backend.
        m_taps.dropAll();
        ca::installBackend(m_previous);
    }

    // One pass over the listed applications; an application without a wish stays at 100 %.
    void pass(bool mayCreate = true)
    {
        m_taps.update(m_apps, mayCreate, [&](const AudioApp& app) {
            const auto want = m_wants.find(app.bundleID);
            return want == m_wants.end() ? AppTaps::Want {} : want->second;
        });
    }
    void passAfter(std::chrono::milliseconds elapsed)
    {
        // The clock moves first, so the pass already sees the elapsed time.
        m_clock.advance(elapsed);
        pass();
    }
    // Counts from the start of the test. Clearing the events doesn't reset it, so tests compare it
    // with an earlier count or with the total.
    int creations() const { return m_backend->callCount(ca::FakeBackend::Call::CreateProcessTap); }
    // One cycle of sound through the aggregate device's IOProcs.
    void playThrough(AudioObjectID device)
    {
        // Four floats are two frames of interleaved stereo. The output is thrown away; the cycle
        // matters only because the tap behind the device takes in sound.
        float in[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
        float out[4] = {};
        ca::AudioBuffer inBuffer { 2, sizeof in, in };
        ca::AudioBuffer outBuffer { 2, sizeof out, out };
        const ca::AudioBufferList input { 1, &inBuffer };
        ca::AudioBufferList output { 1, &outBuffer };
        m_backend->runIOCycle(device, input, output);
    }
    // The application must have a tap: find returns null otherwise, and nothing checks for that
    // here.
    float target(const char* bundleID) const { return m_taps.find(bundleID)->shared().target.load(); }

    std::shared_ptr<ca::FakeBackend> m_backend = std::make_shared<ca::FakeBackend>();
    std::shared_ptr<ca::Backend> m_previous;
    platform::dispatch::ManualClock m_clock;
    // Declared before m_taps, whose callback writes to it, so that it is built earlier and
    // destroyed later.
    std::vector<std::string> m_reports;
    AppTaps m_taps { [this](const std::string& message, const auto&) { m_reports.push_back(message); } };
    // 11 is the audio object of the application's process, the number its tap is made for.
    std::vector<AudioApp> m_apps { { kMusic, "Spotify", 1001, { 11 }, true, false } };
    std::map<std::string, AppTaps::Want> m_wants;
};

struct CreationCase {
    const char* name;
    AppTaps::Want want;
    bool mayCreate;
    bool made;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<CreationCase>& param)
{
    // GoogleTest allows only letters, digits and underscores in these names, so "at 100 %" becomes
    // "at_100__". Names that differ only in other characters would collide.
    std::string name = param.param.name;
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

class AppTapsCreation : public AppTapsTest, public ::testing::WithParamInterface<CreationCase> { };

TEST_P(AppTapsCreation, MakesATapOnlyWhereTheLevelOrTheMeterNeedsOne)
{
    const CreationCase& c = GetParam();
    // Set before the pass, since update asks for the wish while it runs.
    m_wants[kMusic] = c.want;

    pass(c.mayCreate);

    ASSERT_EQ(m_taps.find(kMusic) != nullptr, c.made);
    EXPECT_EQ(creations(), c.made ? 1 : 0);
    if (c.made) {
        EXPECT_EQ(target(kMusic), c.want.level);
        EXPECT_EQ(m_taps.find(kMusic)->outputUID(), "speakers-uid");
        EXPECT_EQ(m_taps.find(kMusic)->processes(), std::vector<AudioObjectID> { 11 });
    }
}

// A level of 0.9995 is 0.0005 away from full volume and counts as unchanged. Metering needs a tap
// even at exactly 1.0, and without permission not even a lowered level makes one.
INSTANTIATE_TEST_SUITE_P(Cases, AppTapsCreation,
    ::testing::Values(CreationCase { "at 100 %", { 1.0f, false }, true, false },
        CreationCase { "within a thousandth of 100 %", { 0.9995f, false }, true, false },
        CreationCase { "lowered", { 0.5f, false }, true, true }, CreationCase { "muted", { 0.0f, false }, true, true },
        CreationCase { "boosted", { 2.0f, false }, true, true },
        CreationCase { "metered at 100 %", { 1.0f, true }, true, true },
        CreationCase { "lowered without permission", { 0.5f, false }, false, false }),
    caseName);

TEST_F(AppTapsTest, AStandingTapFollowsTheLevelEvenWithoutPermissionClampedWithNaNAsSilence)
{
    m_wants[kMusic] = { 0.5f, false };
    pass();
    // Pairs of wanted level and resulting gain. The range ends at 4, so 6 becomes 4, and NaN turns
    // into silence instead of reaching the samples.
    const std::pair<float, float> levels[]
        = { { 0.2f, 0.2f }, { 3.0f, 3.0f }, { 6.0f, 4.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f } };
    for (const auto& [level, gain] : levels) {
        m_wants[kMusic] = { level, false };
        // Permission governs creation only; a tap that already exists goes on following its level.
        pass(false);
        EXPECT_EQ(target(kMusic), gain) << level;
    }
    EXPECT_EQ(creations(), 1);
}

TEST_F(AppTapsTest, ATapBackAtUnityGoesAfterFiveSecondsUnlessNeededAgain)
{
    m_wants[kMusic] = { 0.5f, false };
    pass();
    m_wants[kMusic] = { 1.0f, false };
    pass();
    EXPECT_EQ(target(kMusic), 1.0f);
    // The pass that first finds the tap unneeded notes the time; the tap itself stays for now.
    ASSERT_EQ(m_taps.unitySince().count(kMusic), 1u);

    // metering needs it again: the clock stops and restarts when it is no longer needed
    passAfter(4s);
    m_wants[kMusic] = { 1.0f, true };
    passAfter(0s);
    EXPECT_TRUE(m_taps.unitySince().empty());
    m_wants[kMusic] = { 1.0f, false };
    // This pass notes a new start. After 5 s more the tap still stands, as the wait must be
    // exceeded, and the extra millisecond ends it. The 4 s from before the metering don't count.
    passAfter(2s);
    passAfter(5s);
    ASSERT_TRUE(m_taps.find(kMusic));
    passAfter(1ms);
    EXPECT_FALSE(m_taps.find(kMusic));
    EXPECT_TRUE(m_taps.unitySince().empty());
    // Dropping a tap must also release its aggregate device and its IOProc.
    EXPECT_EQ(m_backend->liveObjects(), 0u);
    EXPECT_EQ(creations(), 1);
}

TEST_F(AppTapsTest, AFailedCreationIsLoggedAndReportedOnceThenTriedAgainAfterFiveSeconds)
{
    platform::log::CapturingSink log;
    // Fails once, at a step that comes after the tap and the aggregate device were made, so both
    // have to be released again for no live object to remain.
    m_backend->failCall(ca::FakeBackend::Call::CreateIOProcID, -50, 1);
    m_wants[kMusic] = { 0.5f, false };
    pass();
    EXPECT_FALSE(m_taps.find(kMusic));
    EXPECT_EQ(m_backend->liveObjects(), 0u);
    EXPECT_TRUE(log.contains(std::string(kFailedLine) + "IOProc 만들기 실패 (-50)"));
    EXPECT_EQ(m_reports, std::vector<std::string> { "tap.failed" });
    ASSERT_EQ(m_taps.failedAt().count(kMusic), 1u);

    // Up to 4999 ms the failure blocks another attempt. At exactly 5 s the tap is tried again,
    // unlike the removal at unity, which needs more than 5 s.
    passAfter(4999ms);
    EXPECT_EQ(creations(), 1);
    passAfter(1ms);
    EXPECT_TRUE(m_taps.find(kMusic));
    EXPECT_EQ(creations(), 2);
    // Still the one report from the first failure.
    EXPECT_EQ(m_reports.size(), 1u);
}

TEST_F(AppTapsTest, DroppingAllForgetsFailuresSoTapsAreTriedAgainAtOnce)
{
    m_apps.push_back({ kVlc, "VLC", 1002, { 12 }, true, false });
    m_wants[kMusic] = m_wants[kVlc] = { 0.5f, false };
    // The single failure hits the first application in the list; the second gets its tap.
    m_backend->failCall(ca::FakeBackend::Call::CreateProcessTap, -50, 1);
    pass();
    ASSERT_EQ(m_taps.size(), 1u);

    m_taps.dropAll();
    EXPECT_EQ(m_taps.size(), 0u);
    EXPECT_EQ(m_backend->liveObjects(), 0u);
    EXPECT_TRUE(m_taps.failedAt().empty());
    // The clock hasn't moved, so the failed application is tried again only because its failure
    // was forgotten.
    pass();
    EXPECT_EQ(m_taps.size(), 2u);
}

TEST_F(AppTapsTest, AChangedProcessListIsTakenInByTheTapThatStands)
{
    const std::pair<const char*, std::vector<AudioObjectID>> cases[]
        = { { "a new process", { 11, 15 } }, { "a process gone", { 15 } } };
    for (const auto& [name, processes] : cases) {
        SCOPED_TRACE(name);
        // Starts each case from a new tap for process 11 alone; otherwise the second would begin
        // with the list left by the first.
        m_taps.dropAll();
        m_apps[0].processes = { 11 };
        m_wants[kMusic] = { 0.5f, false };
        pass();
        const ProcessTap* standing = m_taps.find(kMusic);
        ASSERT_TRUE(standing);
        const int before = creations();
        m_backend->clearEvents();

        m_apps[0].processes = processes;
        m_wants[kMusic] = { 0.25f, false };
        pass();

        // The same address, so the tap was kept and not replaced by an equal one.
        ASSERT_EQ(m_taps.find(kMusic), standing);
        EXPECT_EQ(standing->processes(), processes);
        EXPECT_EQ(target(kMusic), 0.25f);
        EXPECT_EQ(creations(), before);
        // One new description is the whole cost: the aggregate device and the IOProc are not
        // touched, and the level goes through the shared target without a backend call.
        EXPECT_EQ(
            m_backend->events(), std::vector<std::string> { "describe tap " + std::to_string(standing->tapID()) });
        // The last two descriptions are the one before the change and the one after. The same uuid
        // shows that the tap kept its identity.
        const auto descriptions = m_backend->tapDescriptions();
        EXPECT_EQ(descriptions.back().processes, processes);
        EXPECT_EQ(descriptions.back().uuid, descriptions[descriptions.size() - 2].uuid);
        EXPECT_EQ(descriptions.back().muteBehavior, ca::CATapMutedWhenTapped);
    }
}

TEST_F(AppTapsTest, AProcessListTheAudioSystemRefusesMakesTheTapAnew)
{
    m_wants[kMusic] = { 0.5f, false };
    pass();
    // With the update refused once, the only way to cover both processes is a second tap.
    m_backend->failCall(ca::FakeBackend::Call::SetTapDescription, ca::kAudioHardwareBadObjectError, 1);
    m_apps[0].processes = { 11, 15 };
    pass();

    ASSERT_TRUE(m_taps.find(kMusic));
    EXPECT_EQ(m_taps.find(kMusic)->processes(), (std::vector<AudioObjectID> { 11, 15 }));
    EXPECT_EQ(creations(), 2);
    // A tap, its aggregate device and its IOProc make three, so the old set is gone by the end of
    // the pass.
    EXPECT_EQ(m_backend->liveObjects(), 3u);
}

TEST_F(AppTapsTest, ATapForAnotherOutputPlaysOnUntilItsSoundHasMovedToTheNewOne)
{
    m_wants[kMusic] = { 0.5f, false };
    pass();
    m_backend->clearEvents();

    m_backend->setDefaultOutputDevice(60, "Headphones", "headphones-uid");
    m_wants[kMusic] = { 0.25f, false };
    pass();
    ASSERT_TRUE(m_taps.find(kMusic));
    EXPECT_EQ(m_taps.find(kMusic)->outputUID(), "headphones-uid");
    EXPECT_EQ(target(kMusic), 0.25f);
    // Nothing is stopped or destroyed here: the new tap is running while the old one still plays.
    EXPECT_EQ(m_backend->events(),
        (std::vector<std::string> { "create tap 102", "create aggregate 103", "create ioproc 2", "start ioproc 2" }));

    // the old one still takes in the application's sound: it stays
    playThrough(101);
    passAfter(50ms);
    // Two sets of three objects, the old and the new.
    EXPECT_EQ(m_backend->liveObjects(), 6u);
    // a pass in which it took in nothing: the sound has moved, and it goes
    passAfter(50ms);
    EXPECT_EQ(m_backend->liveObjects(), 3u);
    const auto events = m_backend->events();
    // Teardown runs from the user to what it uses: the IOProc is stopped and destroyed first, then
    // the aggregate device, and the tap last.
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
        (std::vector<std::string> { "stop ioproc 1", "destroy ioproc 1", "destroy aggregate 101", "destroy tap 100" }));

    // one that never stops taking in sound goes after 5 s
    m_backend->setDefaultOutputDevice(50, "Speakers", "speakers-uid");
    pass();
    // Sound through 103 before each pass keeps the old tap busy. The fifth pass comes at exactly 5
    // s and still finds it, so the limit must be exceeded; the pass at 5.1 s removes it.
    for (int i = 0; i < 5; ++i) {
        playThrough(103);
        passAfter(1000ms);
        EXPECT_EQ(m_backend->liveObjects(), 6u) << i;
    }
    playThrough(103);
    passAfter(100ms);
    EXPECT_EQ(m_backend->liveObjects(), 3u);
}

TEST_F(AppTapsTest, MovingToANewOutputMakesEachTapAgainAtItsLevelBeforeTheOldOneGoes)
{
    m_apps.push_back({ kVlc, "VLC", 1002, { 12 }, true, false });
    m_wants[kMusic] = { 0.5f, false };
    m_wants[kVlc] = { 0.0f, false };
    // Leaves the first application with a noted failure and the second with the only tap.
    m_backend->failCall(ca::FakeBackend::Call::CreateProcessTap, -50, 1);
    pass();
    ASSERT_EQ(m_taps.size(), 1u);
    ASSERT_EQ(m_taps.failedAt().size(), 1u);
    m_backend->clearEvents();

    m_backend->setDefaultOutputDevice(60, "Headphones", "headphones-uid");
    // Makes the new tap from what the old one held, its processes and its level, without asking
    // for the wishes. The failed application gets no tap here; only its failure is cleared.
    m_taps.moveToOutput(true);

    EXPECT_TRUE(m_taps.failedAt().empty());
    ASSERT_TRUE(m_taps.find(kVlc));
    EXPECT_EQ(m_taps.find(kVlc)->outputUID(), "headphones-uid");
    EXPECT_EQ(m_taps.find(kVlc)->processes(), std::vector<AudioObjectID> { 12 });
    EXPECT_EQ(target(kVlc), 0.0f);
    EXPECT_EQ(m_backend->events(),
        (std::vector<std::string> { "create tap 102", "create aggregate 103", "create ioproc 2", "start ioproc 2" }));
    pass();
    // The same pass also tries the failed application again, so one event is looked for and not
    // the whole list.
    EXPECT_THAT(m_backend->events(), ::testing::Contains("destroy tap 100"));

    // without permission, or without a readable output, the old taps only leave
    m_backend->setDefaultOutputDevice(50, "Speakers", "speakers-uid");
    // The tap leaves the table at once, but what it held is let go in the following pass, which is
    // why the live objects are counted only after that.
    m_taps.moveToOutput(false);
    EXPECT_EQ(m_taps.size(), 0u);
    m_wants.clear();
    pass(false);
    EXPECT_EQ(m_backend->liveObjects(), 0u);
}

TEST_F(AppTapsTest, WithoutAReadableOutputDeviceNoTapStands)
{
    m_wants[kMusic] = { 0.5f, false };
    pass();
    ASSERT_TRUE(m_taps.find(kMusic));
    // Makes reading the default output fail. The standing tap is dropped, and as this isn't a
    // failed creation, nothing is reported.
    m_backend->failProperty(ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyDefaultOutputDevice,
        ca::kAudioHardwareUnspecifiedError);
    pass();
    EXPECT_FALSE(m_taps.find(kMusic));
    EXPECT_EQ(creations(), 1);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(AppTapsTest, TheTapsOfApplicationsNoLongerListedStopAfterTheOthersAreServed)
{
    m_apps.push_back({ kVlc, "VLC", 1002, { 12 }, true, false });
    m_wants[kMusic] = m_wants[kVlc] = { 0.5f, false };
    pass();
    ASSERT_EQ(m_taps.size(), 2u);
    m_backend->clearEvents();

    m_apps.erase(m_apps.begin());
    m_wants[kVlc] = { 0.3f, false };
    pass();

    EXPECT_FALSE(m_taps.find(kMusic));
    EXPECT_EQ(target(kVlc), 0.3f);
    // These ids belong to the first application, whose tap was made first. The other's new level
    // adds no event, since it goes through the shared target.
    EXPECT_EQ(m_backend->events(),
        (std::vector<std::string> { "stop ioproc 1", "destroy ioproc 1", "destroy aggregate 101", "destroy tap 100" }));
}

TEST_F(AppTapsTest, WithoutRandomNumbersTheFailureIsLoggedAndReportedNotThrown)
{
    m_wants[kMusic] = { 0.5f, false };
    // The block runs in a child process, so the refused random numbers and the exit don't touch
    // the remaining tests. Exit code 2 means the refusal couldn't be set up, 3 an exception, 1 a
    // wrong outcome and 0 success. The log lines are copied to stderr because that is the only
    // output the matcher sees.
    EXPECT_EXIT(
        {
            platform::log::CapturingSink log;
            if (!testsupport::refuseRandomNumbers()) {
                std::fputs("random numbers could not be refused", stderr);
                std::_Exit(2);
            }
            try {
                pass();
            } catch (...) {
                // _Exit skips destructors and TearDown, so the child ends right here with its
                // code.
                std::_Exit(3);
            }
            for (const std::string& line : log.lines())
                std::fputs(line.c_str(), stderr);
            const bool reported = m_reports == std::vector<std::string> { "tap.failed" };
            std::_Exit(reported && m_taps.size() == 0 && m_backend->liveObjects() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr(kFailedLine + CAError { "탭 만들기", ca::kAudioHardwareUnspecifiedError }.description()));
}

} // namespace
