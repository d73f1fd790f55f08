// The Core Audio layer on a real (private) audio server: the process list, the default output device,
// process taps measured on the speakers, a killed tap holder and a restart of the audio daemons.
#include "BackendFixture.h"

#include "Audio/ProcessTap.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/coreaudio/pipewire/Session.h"
#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::Graph;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

QString helper(const char* name)
{
    // Helper programs are looked up beside the test binary, whatever the working directory is, so
    // they have to be built into the same directory.
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// Binds the shared graph queries to this fixture's graph, so a test asks by pid alone, and adds
// level measurements of the private session's speakers.
class PipeWireBackendTest : public BackendFixture<> {
protected:
    // The member's name hides the free function of the same name inside the class, so the
    // namespace has to be spelled out here and in the next two helpers.
    uint32_t outputNodeOf(qint64 pid) { return testsupport::outputNodeOf(graph(), pid); }
    bool linkedToSpeakers(qint64 pid) { return testsupport::linkedToSpeakers(graph(), pid); }
    bool linkedToTap(qint64 pid) { return testsupport::linkedToTap(graph(), pid); }
    // Empty when the level could not be measured, so callers assert has_value() before they read
    // the number.
    std::optional<double> speakerRms(std::chrono::milliseconds duration = 700ms)
    {
        return measureSpeakerLevel(m_session.stateDir(), duration);
    }
    // Fails the test when sound still reaches the speakers. The ASSERT inside returns from this
    // helper alone; the calling test runs on after it.
    void expectSilentSpeakers()
    {
        // A gain or link change needs a moment to reach the speakers; measuring at once would
        // catch the tail of the old sound.
        runEventLoop(200ms);
        const auto level = speakerRms(500ms);
        ASSERT_TRUE(level.has_value());
        EXPECT_LT(*level, 0.0001);
    }
};

// Five processes touch the audio system in different ways, and the pair of flags must tell them
// apart: players are output, the microphone recorder is input, the monitor recorder and the meter
// are neither.
TEST_F(PipeWireBackendTest, ListShowsPlayersAsPlayingAndMicrophoneRecordersAsRecording)
{
    TonePlayer nativePlayer(TonePlayer::Tool::PwPlay, m_session.stateDir());
    TonePlayer pulsePlayer(TonePlayer::Tool::Paplay, m_session.stateDir());
    Recorder microphone("test-mic", m_session.stateDir() / "mic.wav");
    // This one captures what the speakers play, not a microphone, so it must not count as input
    // although it records.
    Recorder monitor("test-speakers", m_session.stateDir() / "monitor.wav", Recorder::Source::SinkMonitor);
    // a volume control's level meter reads the microphone but records nothing
    QProcess meter;
    meter.start(helper("pulse_peak_meter"), { QStringLiteral("test-mic") });
    ASSERT_TRUE(meter.waitForStarted(5000));
    // The meter must really be reading the microphone first. Otherwise its input flag could be
    // false merely because it had not connected yet, and the check below would prove nothing.
    ASSERT_TRUE(eventually([&] { return capturesMicrophone(graph(), meter.processId()); }));
    // A process missing from the list fails this for any pair of flags, so (false, false) means
    // listed with both flags off, not absent.
    const auto listed = [](qint64 pid, bool output, bool input) {
        const auto process = processOf(pid);
        return process && process->isRunningOutput == output && process->isRunningInput == input;
    };
    // The streams appear one by one, so all five conditions are polled together and have to hold
    // at the same moment.
    ASSERT_TRUE(eventually([&] {
        return listed(nativePlayer.pid(), true, false) && listed(pulsePlayer.pid(), true, false)
            && listed(microphone.pid(), false, true) && listed(monitor.pid(), false, false)
            && listed(meter.processId(), false, false);
    }));

    // The same through `--list` in a process of its own, which reads the server's state at once.
    const auto listing = runTool(QStringLiteral(VARNICK_EXECUTABLE), { QStringLiteral("--list") });
    ASSERT_TRUE(listing.has_value());
    // The space after the number keeps one pid from matching the start of a longer one: "pid 12 "
    // is not found in "pid 123 ". The flags are searched from that position on, past the lines of
    // earlier processes.
    const auto line = [&](qint64 pid, const char* flags) {
        return listing->find("pid " + std::to_string(pid) + " ") != std::string::npos
            && listing->find(flags, listing->find("pid " + std::to_string(pid) + " ")) != std::string::npos;
    };
    // 출력 is output and 입력 is input, so a player reads true then false and the microphone recorder
    // the reverse.
    EXPECT_TRUE(line(nativePlayer.pid(), "출력=true 입력=false")) << *listing;
    EXPECT_TRUE(line(pulsePlayer.pid(), "출력=true 입력=false")) << *listing;
    EXPECT_TRUE(line(microphone.pid(), "출력=false 입력=true")) << *listing;
    // processes that neither play nor record have no line of their own
    for (const qint64 silent : { monitor.pid(), meter.processId() })
        EXPECT_EQ(listing->find("pid " + std::to_string(silent) + " "), std::string::npos) << *listing;
    // the permission comes from the backend's own session, ready before the listing is printed
    EXPECT_NE(listing->find("권한: granted\n"), std::string::npos) << *listing;
}

// Callers hold on to object IDs between list updates, so an ID has to survive another process
// joining, differ from that process's ID, and leave the list with its process.
TEST_F(PipeWireBackendTest, ProcessObjectKeepsItsIdWhileTheProcessPlays)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(player.pid()).has_value(); }));
    const auto first = processOf(player.pid())->objectID;
    TonePlayer other(TonePlayer::Tool::Paplay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(other.pid()).has_value(); }));
    EXPECT_EQ(processOf(player.pid())->objectID, first);
    EXPECT_NE(processOf(other.pid())->objectID, first);
    player.kill();
    EXPECT_TRUE(eventually([&] { return !processOf(player.pid()).has_value(); }));
}

// Measures the speakers in turn with no tap, at gain 0.5, at gain 0, beside a second player and
// after stop(). The later levels are compared with the first measurement, not with the nominal
// tone.
TEST_F(PipeWireBackendTest, TapGainScalesOnlyTheTappedPlayerAndStopGivesItBack)
{
    auto tapped = std::make_unique<TonePlayer>(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(tapped->pid()).has_value() && linkedToSpeakers(tapped->pid()); }));
    runEventLoop(200ms);
    const auto untapped = speakerRms();
    ASSERT_TRUE(untapped.has_value());
    // Confirms that the untouched path plays the tone at its nominal level within 1 %, since the
    // checks below rest on this baseline.
    ASSERT_NEAR(*untapped, kToneRms, kToneRms * 0.01);

    ProcessTap tap({ processOf(tapped->pid())->objectID }, *defaultOutputUID(), 0.5f);
    EXPECT_EQ(tap.shared().tapChannels.load(), 2u);
    // The constructor may return before the stream's link to the tap shows in our graph; a
    // measurement made earlier could still hear the full level.
    ASSERT_TRUE(eventually([&] { return linkedToTap(tapped->pid()); }));
    runEventLoop(200ms);
    const auto half = speakerRms();
    ASSERT_TRUE(half.has_value());
    // The tolerance is 0.5 % of the full level, which is 1 % of the expected half: a baseline of
    // 0.2 would allow 0.099 to 0.101.
    EXPECT_NEAR(*half, *untapped * 0.5, *untapped * 0.005);

    // The gain is changed on the running tap through its shared state, without making the tap
    // anew.
    tap.shared().target = 0.0f;
    expectSilentSpeakers();

    // A player that is not tapped plays on unchanged beside the silenced one.
    {
        // With the first player silenced, the speakers should carry this one alone at the baseline
        // level. Had the tap caught it too, the level would be near zero. The block ends its life
        // before the last measurement, which expects the first player alone.
        TonePlayer other(TonePlayer::Tool::Paplay, m_session.stateDir());
        ASSERT_TRUE(eventually([&] { return linkedToSpeakers(other.pid()); }));
        runEventLoop(200ms);
        const auto alone = speakerRms();
        ASSERT_TRUE(alone.has_value());
        EXPECT_NEAR(*alone, *untapped, *untapped * 0.01);
    }

    tap.stop();
    ASSERT_TRUE(eventually([&] { return !linkedToTap(tapped->pid()); }));
    // Checked without waiting: the link to the speakers has to stand at the moment the tap link is
    // seen gone, or the player would have a gap in its sound.
    EXPECT_TRUE(linkedToSpeakers(tapped->pid()));
    runEventLoop(200ms);
    const auto back = speakerRms();
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, *untapped, *untapped * 0.01);
}

// The process is named to the tap once, while it has one stream. Its second stream has to be taken
// in with no further call on the tap.
TEST_F(PipeWireBackendTest, StreamsATappedProcessOpensLaterGoOntoTheTapToo)
{
    QProcess player;
    player.start(helper("pipewire_two_stream_player"), { QStringLiteral("1500") });
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(eventually([&] { return processOf(player.processId()).has_value(); }));
    ProcessTap tap({ processOf(player.processId())->objectID }, *defaultOutputUID(), 0.0f);
    // Counts the process's output streams that have at least one link into the tap's node.
    const auto streamsOnTheTap = [&] {
        int count = 0;
        for (const auto& [id, node] : graph().nodes()) {
            if (node.mediaClass != Graph::kOutputStream || graph().ownerPid(node) != player.processId())
                continue;
            // any_of makes a stream count once however many links it has: a stereo stream linked
            // by left and right adds 1, not 2.
            count += std::any_of(graph().links().begin(), graph().links().end(),
                         [&](const auto& entry) {
                             // A link can name a node the graph does not hold, so the pointer is
                             // tested before its name is read.
                             const auto* input = graph().node(entry.second.inputNode);
                             return entry.second.outputNode == id && input && input->name == "Varnick";
                         })
                ? 1
                : 0;
        }
        return count;
    };
    // Exactly one stream has to be seen first. This shows that the tap was running before the
    // second stream opened, which is the case under test.
    ASSERT_TRUE(eventually([&] { return streamsOnTheTap() == 1; }))
        << "the second stream opened before the tap took the first";
    ASSERT_TRUE(eventually([&] { return streamsOnTheTap() == 2; }));
    // Silence shows that neither stream still reaches the speakers around the tap, which the link
    // count alone does not tell.
    expectSilentSpeakers();
    player.kill();
    player.waitForFinished(2000);
}

// The tap's process list is changed while it runs. The first and second player share a program
// name, the other one does not, and the tap's node must stay the same throughout.
TEST_F(PipeWireBackendTest, ATapTakesInNewProcessesOnTheNodeThatStands)
{
    TonePlayer first("churn-player", m_session.stateDir(), 1000);
    TonePlayer other("other-player", m_session.stateDir(), 2000);
    ASSERT_TRUE(eventually([&] { return processOf(first.pid()) && processOf(other.pid()); }));
    ProcessTap tap({ processOf(first.pid())->objectID }, *defaultOutputUID(), 0.0f);
    ASSERT_TRUE(eventually([&] { return linkedToTap(first.pid()); }));
    const auto tapNode = [&] {
        for (const auto& [id, node] : graph().nodes()) {
            if (node.name == "Varnick")
                return id;
        }
        // Zero stands for no tap node in the graph.
        return 0u;
    };
    // Remembered before any process joins or leaves; the same id at the end means the node was not
    // torn down and made again.
    const uint32_t node = tapNode();

    // a second process of the same program is the tap's before anyone names it
    TonePlayer second("churn-player", m_session.stateDir(), 3000);
    EXPECT_TRUE(eventually([&] { return linkedToTap(second.pid()); }));
    // another application's process joins and leaves as the list names it
    EXPECT_FALSE(linkedToTap(other.pid()));
    // The call gives the whole new list, not an addition, so the first player is named again to
    // keep it.
    ASSERT_TRUE(tap.setProcesses({ processOf(first.pid())->objectID, processOf(other.pid())->objectID }));
    EXPECT_TRUE(eventually([&] { return linkedToTap(other.pid()); }));
    expectSilentSpeakers();
    ASSERT_TRUE(tap.setProcesses({ processOf(first.pid())->objectID }));
    EXPECT_TRUE(eventually([&] { return !linkedToTap(other.pid()); }));
    // The second player was in neither list, yet it stays on the tap because it runs the same
    // program as the first.
    EXPECT_TRUE(linkedToTap(first.pid()) && linkedToTap(second.pid()));
    EXPECT_EQ(tapNode(), node);
    // a process the audio system does not know is refused, and the tap keeps its list
    EXPECT_FALSE(tap.setProcesses({ processOf(first.pid())->objectID + 1000 }));
    // A refused call must change nothing: the list still holds the one ID from the last accepted
    // call, not an empty or a partly replaced list.
    EXPECT_EQ(tap.processes(), std::vector<AudioObjectID> { processOf(first.pid())->objectID });
}

// Feeds wrong devices, processes and IDs to the tap class and then to the C-style calls beneath
// it. They must answer with an exception or a nonzero status, and no tap node may be left in the
// graph.
TEST_F(PipeWireBackendTest, FailuresAreStatusesAndLeaveNothingBehind)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(player.pid()).has_value(); }));
    const AudioObjectID process = processOf(player.pid())->objectID;
    // Counts the tap nodes in the graph; zero means that a failed or finished tap was cleared
    // away.
    const auto ourSinks = [&] {
        return std::count_if(graph().nodes().begin(), graph().nodes().end(),
            [](const auto& entry) { return entry.second.name == "Varnick"; });
    };

    // The tap's own error handling: the failing step is named and what it had made is gone again.
    try {
        // The process is valid and the device is not, so the failure comes at the aggregate
        // device, the step the error must name. C++ runs no destructor for an object whose
        // constructor throws, so the constructor has to undo its earlier steps itself.
        ProcessTap tap({ process }, "no-such-speakers", 0.5f);
        FAIL() << "a tap to a device that does not exist was made";
    } catch (const CAError& error) {
        EXPECT_EQ(error.what, "aggregate device 만들기");
        EXPECT_NE(error.status, 0);
    }
    EXPECT_TRUE(eventually([&] { return ourSinks() == 0 && linkedToSpeakers(player.pid()); }));

    // The base description names a real process and a muting behaviour. The two copies differ from
    // it in one field apiece, so a refusal can be put down to that field.
    auto description = ca::CATapDescription::stereoMixdownOfProcesses({ process });
    description.muteBehavior = ca::CATapMutedWhenTapped;
    auto unmuted = description;
    unmuted.muteBehavior = ca::CATapUnmuted;
    auto unknownProcess = description;
    unknownProcess.processes = { process + 1000 };
    AudioObjectID tap = 0;
    EXPECT_NE(ca::AudioHardwareCreateProcessTap(&unmuted, &tap), 0);
    EXPECT_NE(ca::AudioHardwareCreateProcessTap(&unknownProcess, &tap), 0);
    // The output device exists and the tap's UUID is freshly random, so the unknown tap is the one
    // reason for the call to fail.
    const ca::CFDictionary noSuchTap { { ca::kAudioAggregateDeviceMainSubDeviceKey, std::string("test-speakers") },
        { ca::kAudioAggregateDeviceTapListKey,
            ca::CFDictionary::Array {
                ca::CFDictionary { { ca::kAudioSubTapUIDKey, ca::UUID::random().uuidString() } } } } };
    AudioObjectID device = 0;
    EXPECT_NE(ca::AudioHardwareCreateAggregateDevice(&noSuchTap, &device), 0);
    EXPECT_NE(ca::AudioDeviceStart(12345, 1), 0);
    EXPECT_NE(ca::AudioHardwareDestroyProcessTap(12345), 0);
    ca::UInt32 pid = 0;
    // The size goes in as the room in the buffer. It fits the pid exactly, so the unknown object
    // ID is what makes the call fail, not a short buffer.
    ca::UInt32 size = sizeof(pid);
    const ca::AudioObjectPropertyAddress address { ca::kAudioProcessPropertyPID, ca::kAudioObjectPropertyScopeGlobal,
        ca::kAudioObjectPropertyElementMain };
    EXPECT_NE(ca::AudioObjectGetPropertyData(12345, &address, 0, nullptr, &size, &pid), 0);
    EXPECT_EQ(ourSinks(), 0);

    // Destroying a running tap before its aggregate device stops it; the later teardown still works.
    {
        ProcessTap running({ process }, "test-speakers", 0.5f);
        ASSERT_TRUE(eventually([&] { return linkedToTap(player.pid()); }));
        // Afterwards the end of the block runs the ProcessTap destructor on a tap ID that is
        // already gone, the reverse of the usual order.
        EXPECT_EQ(ca::AudioHardwareDestroyProcessTap(running.tapID()), 0);
        EXPECT_TRUE(eventually(
            [&] { return ourSinks() == 0 && linkedToSpeakers(player.pid()) && !linkedToTap(player.pid()); }));
    }
}

// Switches the default output twice, once by request and once by removing the sink in use. Both
// times the listener must fire and the UID must follow.
TEST_F(PipeWireBackendTest, DefaultSinkChangeFiresTheListenerAndChangesNameAndUID)
{
    // Atomic, so that counting is sound whichever thread the listener is called on.
    std::atomic<int> fired { 0 };
    const ca::AudioObjectPropertyAddress address { ca::kAudioHardwarePropertyDefaultOutputDevice,
        ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain };
    // Kept in a variable because the same listener has to be handed over again when it is removed.
    const auto listener = ca::makeListenerBlock([&](ca::UInt32, const ca::AudioObjectPropertyAddress*) { ++fired; });
    ASSERT_EQ(ca::AudioObjectAddPropertyListenerBlock(ca::kAudioObjectSystemObject, &address, nullptr, listener), 0);
    // Looks the default device up anew at each call, so after a switch it reads the name of the
    // new device and not of a remembered one.
    const auto name = [] { return CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioObjectPropertyName); };
    ASSERT_EQ(name(), "Test Speakers");
    ASSERT_EQ(defaultOutputUID(), "test-speakers");

    OtherSpeakers otherSpeakers;
    ASSERT_TRUE(otherSpeakers.loaded());
    ASSERT_TRUE(runTool(QStringLiteral("pactl"), { "set-default-sink", "other-speakers" }).has_value());
    // At least one call is asked for, not exactly one, since a single switch may be announced more
    // than once.
    EXPECT_TRUE(eventually([&] { return fired >= 1 && defaultOutputUID() == "other-speakers"; }));
    EXPECT_EQ(name(), "Other");

    // The default sink disappearing is a change too: the session manager falls back to the speakers.
    const int before = fired;
    // The count was taken just before, so a call caused by the earlier switch does not pass for
    // the one this removal has to cause.
    ASSERT_TRUE(otherSpeakers.unload());
    EXPECT_TRUE(eventually([&] { return fired > before && defaultOutputUID() == "test-speakers"; }));
    // The listener refers to the local counter, so it must be gone before the test returns; a
    // later change would otherwise write to a variable that no longer exists.
    EXPECT_EQ(ca::AudioObjectRemovePropertyListenerBlock(ca::kAudioObjectSystemObject, &address, nullptr, listener), 0);
}

// The tap lives in a process of its own because a killed process runs no destructor: whatever is
// undone here is undone without the holder's help.
TEST_F(PipeWireBackendTest, KilledTapHolderGivesTheSoundBackAndLeavesNothingBehind)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return linkedToSpeakers(player.pid()); }));
    QProcess holder;
    // The holder's error output goes to the test's own, while its standard output stays readable
    // for the "ready" line.
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(helper("pipewire_tap_holder"), { QString::number(player.pid()), QStringLiteral("0") });
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // The line is the holder's signal to go on. The link is still awaited separately, since our
    // graph learns of it in its own time.
    ASSERT_EQ(holder.readLine().trimmed(), "ready");
    ASSERT_TRUE(eventually([&] { return linkedToTap(player.pid()); }));
    expectSilentSpeakers();

    // The holder's links and nodes die with its connection; the player never left the speakers.
    holder.kill();
    holder.waitForFinished(2000);
    EXPECT_TRUE(eventually([&] { return !linkedToTap(player.pid()); }, 2s));
    EXPECT_TRUE(linkedToSpeakers(player.pid()));
    runEventLoop(200ms);
    const auto back = speakerRms();
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, kToneRms, kToneRms * 0.01);
    // A target left in the metadata could go on steering the stream after the holder is gone, so
    // none may remain.
    EXPECT_FALSE(graph().metadata(outputNodeOf(player.pid()), Graph::kTargetKey).has_value());
}

// Restarts the daemons under a running tap. The old tap must still stop cleanly, and a new one
// must work in the same process without the backend being installed again.
TEST_F(PipeWireBackendTest, AudioDaemonRestartWhileATapRunsIsSurvived)
{
    auto player = std::make_unique<TonePlayer>(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(player->pid()).has_value(); }));
    const auto before = processOf(player->pid())->objectID;
    auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { before }, *defaultOutputUID(), 0.5f);

    ASSERT_TRUE(m_session.restart());
    player = std::make_unique<TonePlayer>(TonePlayer::Tool::PwPlay, m_session.stateDir());
    // Given longer than the other waits: after a restart, both the player's process object and the
    // default output have to come back.
    ASSERT_TRUE(
        eventually([&] { return processOf(player->pid()).has_value() && defaultOutputUID() == "test-speakers"; }, 10s));
    // The old tap's process object is gone, so the caller makes a new tap, which works.
    EXPECT_NE(processOf(player->pid())->objectID, before);
    // Stopped explicitly first, because the assignment below builds the new tap before it destroys
    // the old one.
    tap->stop();
    tap = std::make_unique<ProcessTap>(
        std::vector<AudioObjectID> { processOf(player->pid())->objectID }, *defaultOutputUID(), 0.5f);
    EXPECT_TRUE(eventually([&] { return outputNodeOf(player->pid()) != 0 && linkedToTap(player->pid()); }));
}

// Follows one tap node through a change of default output: first with the old tap still holding
// it, then shared with the new tap, then after the old tap is gone.
TEST_F(PipeWireBackendTest, ATapGoesWithItsStreamToTheNewOutputAndItsSuccessorThereKeepsTheNode)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(player.pid()).has_value(); }));
    OtherSpeakers otherSpeakers;
    ASSERT_TRUE(otherSpeakers.loaded());
    const AudioObjectID process = processOf(player.pid())->objectID;
    auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, "test-speakers", 0.0f);
    // The gain is 0, yet the peak rises: it is taken on the sound coming in, so it shows the tap
    // at work while the speakers are silent.
    ASSERT_TRUE(eventually([&] { return tap->shared().inPeak.load() > 0; }));
    // the tap node the player's stream is linked into, and whether that node plays to a sink
    const auto carrier = [&] {
        const uint32_t stream = outputNodeOf(player.pid());
        for (const auto& [id, link] : graph().links()) {
            const auto* input = graph().node(link.inputNode);
            if (link.outputNode == stream && input && input->name == "Varnick")
                return link.inputNode;
        }
        return 0u;
    };
    // True when at least one link leads from the node into the sink of that name.
    const auto playsTo = [&](uint32_t node, const std::string& sink) {
        return std::any_of(graph().links().begin(), graph().links().end(), [&](const auto& entry) {
            const auto* input = graph().node(entry.second.inputNode);
            return entry.second.outputNode == node && input && input->name == sink;
        });
    };
    const uint32_t node = carrier();
    // Zero means no tap node was found. Without this check, the later comparisons could match 0
    // with 0 and pass with no tap there.
    ASSERT_NE(node, 0u);

    // the session manager moves the stream to the new default output; the node goes with it
    ASSERT_TRUE(runTool(QStringLiteral("pactl"), { "set-default-sink", "other-speakers" }));
    // The stream and the node's own output move separately, so the four conditions are polled
    // together until the whole path has settled on the new sink.
    EXPECT_TRUE(eventually([&] {
        return linkedTo(graph(), player.pid(), "other-speakers") && carrier() == node && playsTo(node, "other-speakers")
            && !playsTo(node, "test-speakers");
    }));
    // the tap made for the new output carries the stream on that same node; the old one takes in nothing
    auto moved = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, "other-speakers", 0.0f);
    EXPECT_TRUE(eventually([&] { return moved->shared().inPeak.load() > 0; }));
    EXPECT_EQ(carrier(), node);
    // Clears the peak left from the time this tap carried the sound. If it is still zero 300 ms
    // later, nothing has come in since.
    tap->shared().inPeak.store(0);
    runEventLoop(300ms);
    EXPECT_EQ(tap->shared().inPeak.load(), 0.0f);
    tap.reset();
    // Leaves time for a wrongful removal to show in the graph; checked at once, a node on its way
    // out would still look present.
    runEventLoop(200ms);
    EXPECT_EQ(carrier(), node);
    EXPECT_TRUE(playsTo(node, "other-speakers"));
    moved.reset();
}

// Moves a tap back and forth between two sinks many times and compares the process's descriptor
// and thread counts after a warm-up with those at the end.
TEST_F(PipeWireBackendTest, OutputChangesLeaveNoDescriptorOrThreadBehind)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    ASSERT_TRUE(eventually([&] { return processOf(player.pid()).has_value(); }));
    OtherSpeakers otherSpeakers;
    ASSERT_TRUE(otherSpeakers.loaded());
    const AudioObjectID process = processOf(player.pid())->objectID;
    auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, "test-speakers", 0.5f);
    ASSERT_TRUE(eventually([&] { return tap->shared().inPeak.load() > 0; }));

    constexpr int kChanges = 50;
    constexpr int kWarmUp = 10;
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    for (int change = 1; change <= kChanges; ++change) {
        // Odd changes go to the other speakers and even ones back. The first is a real change, as
        // the tap starts on the test speakers, and both counts, after 10 and after 50, are taken
        // on the same sink.
        const std::string sink = change % 2 == 1 ? "other-speakers" : "test-speakers";
        ASSERT_TRUE(runTool(QStringLiteral("pactl"), { "set-default-sink", QString::fromStdString(sink) }));
        // a failure tells what we saw beside what the server says
        ASSERT_TRUE(eventually([&] { return defaultOutputUID() == sink && linkedTo(graph(), player.pid(), sink); }))
            << "change " << change << ": the default output is " << defaultOutputUID().value_or("none")
            << ", the player is linked to " << linkTargetsOf(graph(), player.pid())
            << "; our metadata: " << graph().metadata(0, "default.audio.sink").value_or("none") << "; the server's: "
            << runTool(QStringLiteral("pw-metadata"), { "-n", "default", "0", "default.audio.sink" }).value_or("?");
        // as the Mixer moves a tap: the new one carries the sound before the old one goes
        auto moved = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, sink, 0.5f);
        // The new tap must be receiving sound before the assignment destroys the old one, or the
        // player could be heard untapped in between.
        ASSERT_TRUE(eventually([&] { return moved->shared().inPeak.load() > 0; })) << "change " << change;
        tap = std::move(moved);
        if (change == kWarmUp) {
            // The replaced tap may still be closing down; counting at once could include its
            // descriptors and threads and set the baseline too high.
            runEventLoop(300ms);
            descriptors = ownEntries("fd");
            threads = ownEntries("task");
        }
    }
    runEventLoop(300ms);
    // a descriptor or two may be in passing (a tool's pipe, a node on its way out); a leak grows by 40
    EXPECT_LE(ownEntries("fd"), descriptors + 2);
    // No slack for threads: one left behind by each change would add 40 between the two counts.
    EXPECT_EQ(ownEntries("task"), threads);
    // Held until now so that both counts include one running tap; letting it go earlier would
    // lower the last count and could hide a leak.
    tap.reset();
}

} // namespace
