// The PipeWire layer against a private audio server: what the graph table sees of real players and
// recorders, the start-up hygiene of pins earlier versions left, and the tap node pair on real sound.
#include "platform/coreaudio/pipewire/Session.h"
#include "platform/coreaudio/pipewire/Connection.h"

#include "Audio/TapRender.h"
#include "integration/AudioSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using namespace platform::coreaudio;
using namespace platform::coreaudio::pipewire;
using testsupport::AudioSession;
using testsupport::kToneRms;
using testsupport::Recorder;
using testsupport::TonePlayer;

std::optional<StreamOwner> ownerOf(const Graph& graph, qint64 pid)
{
    const auto owners = graph.streamOwners();
    const auto it = std::find_if(owners.begin(), owners.end(), [pid](const StreamOwner& o) { return o.pid == pid; });
    return it == owners.end() ? std::nullopt : std::optional<StreamOwner>(*it);
}

const GraphNode* outputStreamOf(const Graph& graph, qint64 pid)
{
    for (const auto& [id, node] : graph.nodes()) {
        if (node.mediaClass == Graph::kOutputStream && graph.ownerPid(node) == pid)
            return &node;
    }
    return nullptr;
}

TEST(PipeWireSession, SeesPlayersRecordersAndTheDefaultSink)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    TonePlayer nativePlayer(TonePlayer::Tool::PwPlay, session.stateDir());
    TonePlayer pulsePlayer(TonePlayer::Tool::Paplay, session.stateDir());
    Recorder microphone("test-mic", session.stateDir() / "mic.wav");
    Recorder monitor("test-speakers", session.stateDir() / "monitor.wav", Recorder::Source::SinkMonitor);

    Connection connection([] {});
    const auto seen = [&](qint64 pid, bool output, bool input) {
        const auto owner = ownerOf(connection.graph(), pid);
        return owner && owner->runningOutput == output && owner->runningInput == input;
    };
    EXPECT_TRUE(connection.waitFor(
        [&] {
            return seen(nativePlayer.pid(), true, false) && seen(pulsePlayer.pid(), true, false)
                && seen(microphone.pid(), false, true) && seen(monitor.pid(), false, false);
        },
        5s));
    ASSERT_NE(connection.graph().defaultSink(), nullptr);
    EXPECT_EQ(connection.graph().defaultSink()->name, "test-speakers");
    EXPECT_EQ(connection.graph().defaultSink()->description, "Test Speakers");
}

// What a run of the program that was killed leaves behind: a pin to its tap and the marker beside it.
TEST(PipeWireSession, PinsLeftByAKilledRunAreRemovedOnConnect)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    TonePlayer ours(TonePlayer::Tool::PwPlay, session.stateDir());
    TonePlayer someoneElses(TonePlayer::Tool::Paplay, session.stateDir());
    uint32_t oursNode = 0;
    uint32_t theirsNode = 0;
    {
        Connection earlier([] {});
        ASSERT_TRUE(earlier.waitFor(
            [&] {
                return earlier.readySession() && outputStreamOf(earlier.graph(), ours.pid())
                    && outputStreamOf(earlier.graph(), someoneElses.pid());
            },
            5s));
        oursNode = outputStreamOf(earlier.graph(), ours.pid())->id;
        theirsNode = outputStreamOf(earlier.graph(), someoneElses.pid())->id;
        auto* s = earlier.readySession();
        s->setMetadata(oursNode, Graph::kTargetKey, "Spa:Id", "999999");
        s->setMetadata(oursNode, Graph::kPinMarkerKey, "Spa:Id", "999999");
        s->setMetadata(theirsNode, Graph::kTargetKey, "Spa:Id", "999998");
        ASSERT_TRUE(
            earlier.waitFor([&] { return earlier.graph().metadata(oursNode, Graph::kPinMarkerKey).has_value(); }, 5s));
    }

    Connection later([] {});
    ASSERT_TRUE(later.waitFor([&] { return later.readySession() != nullptr; }, 5s));
    EXPECT_TRUE(later.waitFor(
        [&] {
            return !later.graph().metadata(oursNode, Graph::kTargetKey)
                && !later.graph().metadata(oursNode, Graph::kPinMarkerKey);
        },
        5s));
    EXPECT_EQ(later.graph().metadata(theirsNode, Graph::kTargetKey), "999998");
}

// Plays the tapped sound at the gain the test sets, through the render a process tap runs.
AudioDeviceIOBlock renderAt(std::shared_ptr<TapShared> shared)
{
    return [shared](const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*, AudioBufferList* output,
               const AudioTimeStamp*) { TapRender::render(input, output, *shared); };
}

// The node's output to the speakers, and a twin of each of the player's links to them into the node.
std::set<TapLinks::Ends> linksOfTap(const Graph& graph, uint32_t node, uint32_t playerNode, uint32_t speakers)
{
    std::set<TapLinks::Ends> links;
    for (const auto& [id, port] : graph.ports()) {
        if (port.nodeId == node && port.isOutput)
            links.insert({ node, id, speakers, graph.inputPort(speakers, port.channel)->id });
    }
    for (const auto& [id, link] : graph.links()) {
        if (link.outputNode == playerNode && link.inputNode == speakers)
            links.insert(
                { playerNode, link.outputPort, node, graph.inputPort(node, graph.port(link.inputPort)->channel)->id });
    }
    return links;
}

// The player keeps its own links to the speakers; linked into the tap as well, the tap adds what turns
// it into the rendered sound.
TEST(PipeWireSession, TapNodeTurnsALinkedPlayerIntoTheRenderedSound)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    TonePlayer player(TonePlayer::Tool::PwPlay, session.stateDir());
    const auto shared = std::make_shared<TapShared>(0.5f, TapNode::kChannels);
    const AudioDeviceIOBlock block = renderAt(shared);
    Connection connection([] {});
    const auto& graph = connection.graph();
    ASSERT_TRUE(
        connection.waitFor([&] { return connection.readySession() && outputStreamOf(graph, player.pid()); }, 5s));
    const uint32_t playerNode = outputStreamOf(graph, player.pid())->id;
    auto* s = connection.readySession();
    const uint32_t speakers = graph.defaultSink()->id;

    TapNode* tap = s->createTap(1, connection.dataLoop(), "Varnick", "varnick-test-1");
    ASSERT_FALSE(tap->failed());
    const auto outputPort = [&](const char* channel) {
        for (const auto& [id, port] : graph.ports()) {
            if (tap->nodeId() && port.nodeId == *tap->nodeId() && port.isOutput && port.channel == channel)
                return id;
        }
        return 0u;
    };
    const auto playerLinks = [&] {
        return std::count_if(graph.links().begin(), graph.links().end(), [&](const auto& entry) {
            return entry.second.outputNode == playerNode && entry.second.inputNode == speakers;
        });
    };
    ASSERT_TRUE(connection.waitFor(
        [&] {
            return tap->nodeId() && graph.inputPort(*tap->nodeId(), "FL") && graph.inputPort(*tap->nodeId(), "FR")
                && outputPort("FL") != 0 && outputPort("FR") != 0 && playerLinks() == 2;
        },
        5s));
    const uint32_t node = *tap->nodeId();
    // Not a device: the session manager neither offers it as an output nor links anything to it.
    EXPECT_EQ(graph.node(node)->mediaClass, "");
    tap->setBlock(&block);
    const auto links = linksOfTap(graph, node, playerNode, speakers);
    ASSERT_EQ(links.size(), 4u);
    tap->links().reconcile(s->core(), links);
    ASSERT_TRUE(connection.waitFor([&] { return tap->streaming() && graph.hasLink(node, speakers); }, 5s));
    ASSERT_TRUE(connection.waitFor([&] { return graph.hasLink(playerNode, node); }, 5s));
    // Nothing but what we link reaches the tap, and our own output never goes back into it.
    for (const auto& [id, link] : graph.links()) {
        if (link.inputNode == node) {
            EXPECT_EQ(link.outputNode, playerNode);
        }
    }
    EXPECT_TRUE(graph.hasLink(playerNode, speakers));

    testsupport::runEventLoop(200ms);
    const auto half = testsupport::measureSpeakerLevel(session.stateDir(), 700ms);
    ASSERT_TRUE(half.has_value());
    EXPECT_NEAR(*half, kToneRms * 0.5, kToneRms * 0.005);

    shared->target = 0.0f;
    testsupport::runEventLoop(100ms);
    const auto silence = testsupport::measureSpeakerLevel(session.stateDir(), 500ms);
    ASSERT_TRUE(silence.has_value());
    EXPECT_LT(*silence, 0.0001);

    // Without a block the tap adds nothing: the player is at its own level while still linked in.
    tap->setBlock(nullptr);
    testsupport::runEventLoop(100ms);
    const auto own = testsupport::measureSpeakerLevel(session.stateDir(), 500ms);
    ASSERT_TRUE(own.has_value());
    EXPECT_NEAR(*own, kToneRms, kToneRms * 0.01);

    tap->links().reconcile(s->core(), {});
    ASSERT_TRUE(connection.waitFor([&] { return !graph.hasLink(playerNode, node); }, 5s));
    s->destroyTap(1);
}

// Holds the processing thread from construction until letGo(), for at most two seconds; the thread is
// free again once the hold is destroyed.
class ProcessingHold {
public:
    explicit ProcessingHold(pw_loop* loop)
        : m_loop(loop)
    {
        pw_loop_invoke(m_loop, &ProcessingHold::hold, 0, nullptr, 0, false, this);
    }
    ~ProcessingHold()
    {
        letGo();
        pw_loop_invoke(m_loop, &ProcessingHold::nothing, 0, nullptr, 0, true, nullptr);
    }
    ProcessingHold(const ProcessingHold&) = delete;
    ProcessingHold& operator=(const ProcessingHold&) = delete;

    // Waits, without running the event loop, until the processing thread is held.
    bool held() const
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!m_holding && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return m_holding && m_thread != std::this_thread::get_id();
    }
    void letGo()
    {
        if (!std::exchange(m_let, true))
            m_release.set_value();
    }
    bool timedOut() const { return m_timedOut; }

private:
    static int hold(spa_loop*, bool, uint32_t, const void*, size_t, void* data)
    {
        auto* self = static_cast<ProcessingHold*>(data);
        self->m_thread = std::this_thread::get_id();
        self->m_holding = true;
        self->m_timedOut = self->m_released.wait_for(2s) != std::future_status::ready;
        return 0;
    }
    static int nothing(spa_loop*, bool, uint32_t, const void*, size_t, void*) { return 0; }

    pw_loop* m_loop;
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    bool m_let = false;
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_timedOut = false;
    std::thread::id m_thread;
};

// Starting a tap hands its node a block while the processing thread may be busy: the main thread goes on
// at once, and the block is called from a cycle after that thread is free again. Letting go of it waits,
// so the block is never called once setBlock(nullptr) has returned.
TEST(PipeWireSession, TapNodeTakesItsFirstBlockWithoutWaitingForTheProcessingThread)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    TonePlayer player(TonePlayer::Tool::PwPlay, session.stateDir());
    Connection connection([] {});
    const auto& graph = connection.graph();
    ASSERT_TRUE(
        connection.waitFor([&] { return connection.readySession() && outputStreamOf(graph, player.pid()); }, 5s));
    auto* s = connection.readySession();
    const uint32_t playerNode = outputStreamOf(graph, player.pid())->id;
    const uint32_t speakers = graph.defaultSink()->id;
    TapNode* tap = s->createTap(1, connection.dataLoop(), "Varnick", "varnick-test-1");
    ASSERT_FALSE(tap->failed());
    const auto links = [&] {
        return tap->nodeId() ? linksOfTap(graph, *tap->nodeId(), playerNode, speakers) : std::set<TapLinks::Ends> {};
    };
    ASSERT_TRUE(connection.waitFor([&] { return links().size() == 4; }, 5s));
    tap->links().reconcile(s->core(), links());
    ASSERT_TRUE(connection.waitFor([&] { return tap->streaming() && graph.hasLink(playerNode, *tap->nodeId()); }, 5s));
    testsupport::runEventLoop(300ms);

    std::atomic<int> calls = 0;
    const AudioDeviceIOBlock block = [&](const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                                         AudioBufferList*, const AudioTimeStamp*) { ++calls; };
    {
        ProcessingHold hold(connection.dataLoop());
        // no event loop while the thread is held: the connection's own work may wait for that thread too
        ASSERT_TRUE(hold.held());
        tap->setBlock(&block);
        hold.letGo();
        ASSERT_TRUE(testsupport::spinUntil([&] { return calls.load() > 0; }, 5s));
        EXPECT_FALSE(hold.timedOut());
    }

    tap->setBlock(nullptr);
    const int atLettingGo = calls.load();
    testsupport::runEventLoop(200ms);
    EXPECT_EQ(calls.load(), atLettingGo);
    tap->links().reconcile(s->core(), {});
    s->destroyTap(1);
}

} // namespace
