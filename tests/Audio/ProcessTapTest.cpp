/*
 * Checks the life of a process tap against a fake audio backend that logs events and counts live
 * objects. Construction must create the tap, then an aggregate device around it, then an IOProc,
 * and start it; stopping or destroying the tap must undo these in reverse, and a failure midway
 * must undo what was made so far before the error is thrown. Further tests cover start retries,
 * changes to the process list, gain limits, and an I/O cycle run through the registered callback.
 */
#include "Audio/ProcessTap.h"

#include "support/FakeBackend.h"
#include "support/NoRandomNumbers.h"
#include "support/Threads.h"

#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

namespace ca = platform::coreaudio;
using Call = ca::FakeBackend::Call;
using Events = std::vector<std::string>;

namespace {

// The thrown errors must carry this status through unchanged.
constexpr OSStatus kFailure = -50;

class ProcessTapTest : public ::testing::Test {
protected:
    std::unique_ptr<ProcessTap> makeTap(float gain = 0.5f)
    {
        // 31 stands before 30, so a tap that sorted its processes would fail the comparisons
        // below.
        return std::make_unique<ProcessTap>(std::vector<AudioObjectID> { 31, 30 }, "speakers-uid", gain);
    }

    std::shared_ptr<ca::FakeBackend> m_backend = std::make_shared<ca::FakeBackend>();
    // Built from the pointer above and destroyed before it, so the order of these two members
    // matters.
    const ca::ScopedBackend m_installed { m_backend };
};

TEST_F(ProcessTapTest, CreatesTapAggregateAndIOProcInOrderAndStarts)
{
    // One channel differs from the fallback of two, so the count checked below must have come from
    // the tap's format.
    m_backend->setTapChannels(1);
    const auto tap = makeTap(0.25f);

    EXPECT_EQ(m_backend->events(),
        (Events { "create tap 100", "create aggregate 101", "create ioproc 1", "start ioproc 1" }));
    EXPECT_EQ(tap->tapID(), 100u);
    EXPECT_EQ(tap->aggregateID(), 101u);
    EXPECT_EQ(tap->procID(), 1u);
    EXPECT_EQ(tap->processes(), (std::vector<AudioObjectID> { 31, 30 }));
    EXPECT_EQ(tap->outputUID(), "speakers-uid");
    // Target and current begin equal, so the first cycle has no ramp to play.
    EXPECT_EQ(tap->shared().target, 0.25f);
    EXPECT_EQ(tap->shared().current, 0.25f);
    EXPECT_EQ(tap->shared().tapChannels, 1u);

    const auto descriptions = m_backend->tapDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    const auto& description = descriptions[0];
    EXPECT_EQ(description.processes, (std::vector<AudioObjectID> { 31, 30 }));
    EXPECT_TRUE(description.isMixdown);
    EXPECT_FALSE(description.isMono);
    EXPECT_TRUE(description.isPrivate);
    // The I/O cycle plays the tapped sound itself; without this muting the processes would be
    // heard a second time.
    EXPECT_EQ(description.muteBehavior, ca::CATapMutedWhenTapped);
    EXPECT_EQ(description.name, "Varnick");

    const auto aggregates = m_backend->aggregateDescriptions();
    ASSERT_EQ(aggregates.size(), 1u);
    const ca::CFDictionary& aggregate = aggregates[0];
    const std::string uid = *aggregate.string("uid");
    // A prefix of 8 characters and a textual UUID of 36.
    ASSERT_EQ(uid.size(), 8u + 36u);
    EXPECT_EQ(uid.substr(0, 8), "varnick-");
    // The aggregate carries a UUID of its own, not the tap's.
    EXPECT_NE(uid.substr(8), description.uuid.uuidString());
    // The uid is new on each run, so it is taken from the aggregate itself; the other values are
    // known beforehand. The output device appears both as master and as the only subdevice, and
    // the tap is named by the UUID from its description, which is what links the two objects.
    const ca::CFDictionary expected {
        { "name", std::string("Varnick Tap") },
        { "uid", uid },
        { "master", std::string("speakers-uid") },
        { "private", true },
        { "stacked", false },
        { "tapautostart", true },
        { "subdevices", ca::CFDictionary::Array { ca::CFDictionary { { "uid", std::string("speakers-uid") } } } },
        { "taps",
            ca::CFDictionary::Array {
                ca::CFDictionary { { "drift", true }, { "uid", description.uuid.uuidString() } } } },
    };
    EXPECT_EQ(aggregate, expected);
}

// One failing step: the call that fails, the step name its error must carry, and the complete
// event log, creation and undoing together.
struct FailureCase {
    Call call;
    const char* what;
    Events events;
};

// GoogleTest finds this by argument-dependent lookup and prints the step name instead of the
// struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.what;
}

class ProcessTapFailure : public ProcessTapTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(ProcessTapFailure, DestroysWhatItCreatedInReverseOrderAndThrows)
{
    const FailureCase& c = GetParam();
    // Given no count, the failure stays in force, which the start step needs because a failed
    // start is tried again.
    m_backend->failCall(c.call, kFailure);

    try {
        makeTap();
        FAIL() << "no error thrown";
    } catch (const CAError& error) {
        EXPECT_EQ(error, (CAError { c.what, kFailure }));
    }
    EXPECT_EQ(m_backend->events(), c.events);
    EXPECT_EQ(m_backend->liveObjects(), 0u);
}

// If creating the tap fails there is nothing to undo and the log is empty. If starting fails, the
// log has no start event but does have a stop: teardown stops an IOProc that exists, started or
// not.
INSTANTIATE_TEST_SUITE_P(EachStep, ProcessTapFailure,
    ::testing::Values(FailureCase { Call::CreateProcessTap, "탭 만들기", {} },
        FailureCase { Call::CreateAggregateDevice, "aggregate device 만들기", { "create tap 100", "destroy tap 100" } },
        FailureCase { Call::CreateIOProcID, "IOProc 만들기",
            { "create tap 100", "create aggregate 101", "destroy aggregate 101", "destroy tap 100" } },
        FailureCase { Call::DeviceStart, "aggregate device 시작",
            { "create tap 100", "create aggregate 101", "create ioproc 1", "stop ioproc 1", "destroy ioproc 1",
                "destroy aggregate 101", "destroy tap 100" } }));

// The failure of the first step that needs a fresh identifier, as the caller sees it.
TEST_F(ProcessTapTest, WithoutRandomNumbersTheTapStepFailsAsACoreAudioError)
{
    const CAError expected { "탭 만들기", ca::kAudioHardwareUnspecifiedError };
    // The block runs in a child process, so the refusal of random numbers does not reach other
    // tests. Its exit code tells the outcomes apart: 0 for the expected error with no objects
    // left, 1 for another error or leftovers, 2 if the refusal did not work, 3 if nothing was
    // thrown.
    EXPECT_EXIT(
        {
            if (!testsupport::refuseRandomNumbers()) {
                std::fputs("random numbers could not be refused", stderr);
                // Ends the child at once, without running static destructors or exit handlers.
                std::_Exit(2);
            }
            try {
                makeTap();
            } catch (const CAError& error) {
                // Written to stderr because that is the stream the parent searches for the
                // description.
                std::fputs(error.description().c_str(), stderr);
                std::_Exit(error == expected && m_backend->liveObjects() == 0 ? 0 : 1);
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr(expected.description()));
}

TEST_F(ProcessTapTest, GivesUpStartingAfterElevenAttempts)
{
    m_backend->failCall(Call::DeviceStart, kFailure);
    EXPECT_THROW(makeTap(), CAError);
    // One first attempt and ten retries, after which the constructor throws.
    EXPECT_EQ(m_backend->callCount(Call::DeviceStart), 11);
}

TEST_F(ProcessTapTest, AStartThatFailsThreeTimesThenSucceedsGivesARunningTap)
{
    // Only the first three starts fail, so the fourth succeeds. The call count is 4 while the log
    // has a single start, as failed calls leave no event.
    m_backend->failCall(Call::DeviceStart, kFailure, 3);

    const auto tap = makeTap();

    EXPECT_EQ(m_backend->callCount(Call::DeviceStart), 4);
    EXPECT_EQ(m_backend->events(),
        (Events { "create tap 100", "create aggregate 101", "create ioproc 1", "start ioproc 1" }));
    // The tap, the aggregate device and the IOProc.
    EXPECT_EQ(m_backend->liveObjects(), 3u);
}

TEST_F(ProcessTapTest, AnotherProcessListIsGivenToTheStandingTapUnderItsOwnUUID)
{
    const auto tap = makeTap();
    // Drops the creation events, so the next check shows that the change neither tears down nor
    // creates anything.
    m_backend->clearEvents();

    ASSERT_TRUE(tap->setProcesses({ 31, 30, 44 }));
    EXPECT_EQ(tap->processes(), (std::vector<AudioObjectID> { 31, 30, 44 }));
    EXPECT_EQ(m_backend->events(), Events { "describe tap 100" });
    const auto descriptions = m_backend->tapDescriptions();
    ASSERT_EQ(descriptions.size(), 2u);
    // A copy of the first description with only the processes replaced, so any other difference,
    // such as a new UUID, fails the comparison.
    auto expected = descriptions[0];
    expected.processes = { 31, 30, 44 };
    EXPECT_EQ(descriptions[1], expected);

    // refused: the tap keeps the list it has; stopped: there is no tap to give one to
    m_backend->failCall(Call::SetTapDescription, kFailure, 1);
    EXPECT_FALSE(tap->setProcesses({ 31 }));
    EXPECT_EQ(tap->processes(), (std::vector<AudioObjectID> { 31, 30, 44 }));
    tap->stop();
    EXPECT_FALSE(tap->setProcesses({ 31 }));
    // The accepted call and the refused one. After the stop, the request was turned down without
    // reaching the backend.
    EXPECT_EQ(m_backend->callCount(Call::SetTapDescription), 2);
}

TEST_F(ProcessTapTest, StopDestroysEachObjectOnceHoweverOftenItRuns)
{
    auto tap = makeTap();
    m_backend->clearEvents();

    // Three teardowns follow, two explicit and one from the destructor. Only the first may reach
    // the backend, since the later ones would name objects that are already destroyed.
    tap->stop();
    tap->stop();
    tap.reset();

    EXPECT_EQ(m_backend->events(),
        (Events { "stop ioproc 1", "destroy ioproc 1", "destroy aggregate 101", "destroy tap 100" }));
    EXPECT_EQ(m_backend->liveObjects(), 0u);
}

TEST_F(ProcessTapTest, DestructionAloneTearsDownInReverseOrder)
{
    makeTap().reset();
    EXPECT_EQ(m_backend->events(),
        (Events { "create tap 100", "create aggregate 101", "create ioproc 1", "start ioproc 1", "stop ioproc 1",
            "destroy ioproc 1", "destroy aggregate 101", "destroy tap 100" }));
}

TEST_F(ProcessTapTest, AnUnreadableOrEmptyTapFormatLeavesTwoChannels)
{
    // A format with 0 channels can be read but is of no use. The second half sets a usable count
    // of 1 and then fails the read, so 2 can only be the fallback.
    m_backend->setTapChannels(0);
    EXPECT_EQ(makeTap()->shared().tapChannels, 2u);

    m_backend->setTapChannels(1);
    m_backend->failTapFormat(ca::kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(makeTap()->shared().tapChannels, 2u);
}

TEST_F(ProcessTapTest, EveryTapGetsFreshIdentifiers)
{
    // Both taps stay alive until the end, so a repeated identifier would be a clash between two
    // standing objects.
    const auto first = makeTap();
    const auto second = makeTap();

    const auto taps = m_backend->tapDescriptions();
    const auto aggregates = m_backend->aggregateDescriptions();
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_NE(taps[0].uuid, taps[1].uuid);
    EXPECT_NE(*aggregates[0].string("uid"), *aggregates[1].string("uid"));
    EXPECT_NE(first->aggregateID(), second->aggregateID());
}

TEST_F(ProcessTapTest, GainsAreClampedToTheBoostLimitWithNaNAsSilence)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Each pair is the gain given and the gain kept. The range is 0 to 4, so 9 and infinity become
    // 4 and -0.5 becomes 0. NaN needs its own care, as comparisons with it are false and a plain
    // clamp may let it through.
    const std::pair<float, float> cases[] = { { 0.25f, 0.25f }, { 0.0f, 0.0f }, { 2.0f, 2.0f }, { 4.0f, 4.0f },
        { 9.0f, 4.0f }, { -0.5f, 0.0f }, { kNaN, 0.0f }, { std::numeric_limits<float>::infinity(), 4.0f } };
    for (const auto& [gain, target] : cases) {
        const auto tap = makeTap(gain);
        EXPECT_EQ(tap->shared().target, target) << "made with " << gain;
        EXPECT_EQ(tap->shared().current, target) << "made with " << gain;
        // Moves the target away first; otherwise a setter that did nothing would pass the check
        // below.
        tap->setGain(0.5f);
        tap->setGain(gain);
        EXPECT_EQ(tap->shared().target, target) << "set to " << gain;
        EXPECT_EQ(tap->shared().current, target) << "the callback alone moves the current gain";
    }
}

TEST_F(ProcessTapTest, ATapStartsNoThreadOfItsOwn)
{
    // Held in a variable so that the tap is still running while the threads are counted.
    const auto tap = makeTap();
    EXPECT_EQ(testsupport::threadsNamed("varnick.tap"), 0);
}

TEST_F(ProcessTapTest, ItsIOCyclesPlayTheTappedSoundWithTheGainUntilStopped)
{
    auto tap = makeTap(0.5f);
    // Two frames of two channels, 4 floats or 16 bytes per buffer. The output starts at 9, so a
    // sample that was not written would show.
    std::vector<float> tapped { 0.5f, -0.25f, 0.5f, -0.25f };
    std::vector<float> played(4, 9.0f);
    ca::AudioBuffer inBuffer { 2, 16, tapped.data() };
    ca::AudioBuffer outBuffer { 2, 16, played.data() };
    const ca::AudioBufferList input { 1, &inBuffer };
    ca::AudioBufferList output { 1, &outBuffer };

    // One callback ran. The steady gain of 0.5 turns 0.5 into 0.25 and -0.25 into -0.125; the peak
    // after the gain is therefore 0.25 and the one before it 0.5.
    ASSERT_EQ(m_backend->runIOCycle(tap->aggregateID(), input, output), 1);
    EXPECT_EQ(played, (std::vector<float> { 0.25f, -0.125f, 0.25f, -0.125f }));
    EXPECT_EQ(tap->shared().peak, 0.25f);
    EXPECT_EQ(tap->shared().inPeak, 0.5f);

    // Saved before the stop, so the last check asks about the same device whatever the tap reports
    // afterwards.
    const AudioObjectID device = tap->aggregateID();
    tap->stop();
    EXPECT_EQ(m_backend->runIOCycle(device, input, output), 0);
}

} // namespace
