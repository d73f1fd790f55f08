// The table the PipeWire backend answers every property read from: process ownership, the running and
// microphone rules, the default sink and the pins that outlived their tap.
#include "platform/coreaudio/pipewire/Graph.h"
#include "platform/coreaudio/pipewire/ProcessObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using namespace platform::coreaudio::pipewire;

constexpr uint32_t kSpeakers = 10;
constexpr uint32_t kMicrophone = 11;
constexpr uint32_t kPulseDaemonClient = 20;

GraphNode streamNode(uint32_t id, std::string_view mediaClass, NodeState state)
{
    GraphNode node;
    node.id = id;
    node.serial = id + 1000;
    node.mediaClass = mediaClass;
    node.name = "stream" + std::to_string(id);
    node.state = state;
    return node;
}

// Takes every claimed pid as the host pid: these cases are about the table, not about finding processes.
void resolveAsClaimed(Graph& graph)
{
    graph.resolveOwners([](const ProcessClaim& claim) { return claim.pid; });
}

// A graph with a speaker (Audio/Sink), a microphone (Audio/Source/Virtual) and the default sink set.
Graph deviceGraph()
{
    Graph graph;
    GraphNode speakers = streamNode(kSpeakers, "Audio/Sink", NodeState::Running);
    speakers.name = "test-speakers";
    speakers.description = "Test Speakers";
    graph.putNode(speakers);
    GraphNode microphone = streamNode(kMicrophone, "Audio/Source/Virtual", NodeState::Running);
    microphone.name = "test-mic";
    graph.putNode(microphone);
    graph.setMetadata(Graph::kGlobalSubject, "default.audio.sink", R"({"name":"test-speakers"})");
    graph.putClient({ kPulseDaemonClient, 555, "", std::nullopt });
    return graph;
}

struct OwnerCase {
    const char* what;
    std::string_view mediaClass;
    NodeState state;
    std::optional<pid_t> nodePid;
    uint32_t feedingNode; // 0: no link into the node
    bool expectOutput;
    bool expectInput;
    bool metersPeaks = false;
};

TEST(PipeWireGraph, StreamOwnersFollowTheRunningAndMicrophoneRules)
{
    const OwnerCase cases[] = {
        { "native player, pid on its client", Graph::kOutputStream, NodeState::Running, std::nullopt, 0, true, false },
        { "paused player", Graph::kOutputStream, NodeState::Idle, std::nullopt, 0, false, false },
        { "recorder of the microphone", Graph::kInputStream, NodeState::Running, std::nullopt, kMicrophone, false,
            true },
        { "recorder of the speakers' monitor", Graph::kInputStream, NodeState::Running, std::nullopt, kSpeakers, false,
            false },
        { "idle recorder of the microphone", Graph::kInputStream, NodeState::Idle, std::nullopt, kMicrophone, false,
            false },
        { "pulse client, pid on the node", Graph::kOutputStream, NodeState::Running, 4242, 0, true, false },
        { "level meter of the microphone", Graph::kInputStream, NodeState::Running, 4242, kMicrophone, false, false,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph = deviceGraph();
        graph.putClient({ 30, 777, "", std::nullopt });
        GraphNode node = streamNode(40, c.mediaClass, c.state);
        node.pid = c.nodePid;
        node.clientId = c.nodePid ? kPulseDaemonClient : 30;
        node.metersPeaks = c.metersPeaks;
        graph.putNode(node);
        if (c.feedingNode != 0)
            graph.putLink({ 50, c.feedingNode, 40 });
        resolveAsClaimed(graph);

        const auto owners = graph.streamOwners();
        ASSERT_EQ(owners.size(), 1u);
        EXPECT_EQ(owners[0].pid, c.nodePid.value_or(777));
        EXPECT_EQ(owners[0].runningOutput, c.expectOutput);
        EXPECT_EQ(owners[0].runningInput, c.expectInput);
    }
}

TEST(PipeWireGraph, OneOwnerPerProcessAndNoneForDevicesOrUnknownPids)
{
    Graph graph = deviceGraph();
    graph.putClient({ 30, 777, "", std::nullopt });
    GraphNode player = streamNode(40, Graph::kOutputStream, NodeState::Running);
    player.clientId = 30;
    GraphNode recorder = streamNode(41, Graph::kInputStream, NodeState::Running);
    recorder.clientId = 30;
    GraphNode orphan = streamNode(42, Graph::kOutputStream, NodeState::Running);
    orphan.clientId = 99; // its client has not been announced yet
    graph.putNode(player);
    graph.putNode(recorder);
    graph.putNode(orphan);
    graph.putLink({ 50, kMicrophone, 41 });
    resolveAsClaimed(graph);

    const auto owners = graph.streamOwners();
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].pid, 777);
    EXPECT_TRUE(owners[0].runningOutput);
    EXPECT_TRUE(owners[0].runningInput);
}

// Claims resolved by a test's own table, counting every look-up.
struct CountingResolver {
    std::map<pid_t, pid_t> hostPids; // claimed pid → host pid
    std::vector<ProcessClaim> asked;

    std::function<std::optional<pid_t>(const ProcessClaim&)> function()
    {
        return [this](const ProcessClaim& claim) -> std::optional<pid_t> {
            asked.push_back(claim);
            const auto found = claim.pid ? hostPids.find(*claim.pid) : hostPids.end();
            return found == hostPids.end() ? std::nullopt : std::optional(found->second);
        };
    }
};

TEST(PipeWireGraph, EachClaimIsLookedUpOnceAndAgainOnlyWhenItChanges)
{
    Graph graph = deviceGraph();
    CountingResolver resolver { { { 1, 3001 }, { 2, 3002 } }, {} };
    // A sandboxed native client with two streams: the claim is the client's, the server's pid its own.
    graph.putClient({ 30, 1, "pw-cat", 3001 });
    for (uint32_t id : { 40u, 41u }) {
        GraphNode node = streamNode(id, Graph::kOutputStream, NodeState::Running);
        node.clientId = 30;
        graph.putNode(node);
    }
    // A pulse client's stream: the claim is the node's, the server's pid that of the daemon's connection.
    graph.putClient({ kPulseDaemonClient, 2, "pacat", 555 });
    GraphNode pulse = streamNode(42, Graph::kOutputStream, NodeState::Running);
    pulse.pid = 2;
    pulse.processBinary = "pacat";
    pulse.clientId = kPulseDaemonClient;
    graph.putNode(pulse);

    graph.resolveOwners(resolver.function());
    ASSERT_EQ(resolver.asked.size(), 2u);
    EXPECT_EQ(resolver.asked[0], (ProcessClaim { 1, "pw-cat", 3001 }));
    EXPECT_EQ(resolver.asked[1], (ProcessClaim { 2, "pacat", 555 }));
    EXPECT_EQ(graph.ownerPid(*graph.node(40)), 3001);
    EXPECT_EQ(graph.ownerPid(*graph.node(41)), 3001);
    EXPECT_EQ(graph.ownerPid(*graph.node(42)), 3002);

    // Known streams cost no look-up; a stream of a client not yet announced waits for it.
    GraphNode early = streamNode(43, Graph::kOutputStream, NodeState::Running);
    early.clientId = 31;
    graph.putNode(early);
    graph.resolveOwners(resolver.function());
    EXPECT_EQ(resolver.asked.size(), 2u);
    EXPECT_EQ(graph.ownerPid(*graph.node(43)), std::nullopt);
    graph.putClient({ 31, 9, "vlc", 9009 });
    graph.resolveOwners(resolver.function());
    ASSERT_EQ(resolver.asked.size(), 3u);
    // No process fits: the stream has no owner and no process object, and is not looked up again.
    EXPECT_EQ(graph.ownerPid(*graph.node(43)), std::nullopt);
    EXPECT_EQ(graph.streamOwners().size(), 2u);
    graph.resolveOwners(resolver.function());
    EXPECT_EQ(resolver.asked.size(), 3u);

    // A claim that changes (the client's info brings more) is looked up again.
    resolver.hostPids[9] = 3009;
    graph.putClient({ 31, 9, "vlc", 3009 });
    graph.resolveOwners(resolver.function());
    EXPECT_EQ(resolver.asked.size(), 4u);
    EXPECT_EQ(graph.ownerPid(*graph.node(43)), 3009);

    // A client that is gone takes its look-up with it; the same id announced again is asked anew.
    graph.remove(31);
    graph.putClient({ 31, 9, "vlc", 3009 });
    graph.resolveOwners(resolver.function());
    EXPECT_EQ(resolver.asked.size(), 5u);
}

TEST(PipeWireGraph, DefaultSinkIsTheNamedSinkWhileItExists)
{
    Graph graph = deviceGraph();
    ASSERT_NE(graph.defaultSink(), nullptr);
    EXPECT_EQ(graph.defaultSink()->description, "Test Speakers");

    const struct {
        const char* value;
        bool found;
    } values[] = {
        { R"({"name":"test-speakers"})", true },
        { R"({"name":"test-mic"})", false }, // a source is no output device
        { R"({"name":"unplugged"})", false },
        { R"({"nom":"test-speakers"})", false },
        { "not json", false },
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.value);
        graph.setMetadata(Graph::kGlobalSubject, "default.audio.sink", std::string(v.value));
        EXPECT_EQ(graph.defaultSink() != nullptr, v.found);
    }
    graph.setMetadata(Graph::kGlobalSubject, "default.audio.sink", std::nullopt);
    EXPECT_EQ(graph.defaultSink(), nullptr);

    graph.setMetadata(Graph::kGlobalSubject, "default.audio.sink", R"({"name":"test-speakers"})");
    graph.remove(kSpeakers);
    EXPECT_EQ(graph.defaultSink(), nullptr);
}

TEST(PipeWireGraph, PinsOfATapThatIsGoneAreStale)
{
    Graph graph = deviceGraph();
    GraphNode tap = streamNode(60, "Audio/Sink/Virtual", NodeState::Running);
    tap.serial = 600;
    graph.putNode(tap);
    graph.putNode(streamNode(40, Graph::kOutputStream, NodeState::Running));
    graph.putNode(streamNode(41, Graph::kOutputStream, NodeState::Running));
    graph.putNode(streamNode(42, Graph::kOutputStream, NodeState::Running));
    // 40: pinned to a live tap. 41: pinned to a tap that is gone. 42: our tap is gone and the user
    // has since moved the stream elsewhere.
    for (uint32_t subject : { 40u, 41u, 42u })
        graph.setMetadata(subject, std::string(Graph::kTargetKey), subject == 40 ? "600" : "599");
    graph.setMetadata(40, std::string(Graph::kPinMarkerKey), "600");
    graph.setMetadata(41, std::string(Graph::kPinMarkerKey), "599");
    graph.setMetadata(42, std::string(Graph::kPinMarkerKey), "598");
    // A pin of someone else's to a node that is gone is not ours to remove.
    graph.putNode(streamNode(43, Graph::kOutputStream, NodeState::Running));
    graph.setMetadata(43, std::string(Graph::kTargetKey), "597");

    const auto stale = graph.stalePins();
    ASSERT_EQ(stale.size(), 2u);
    EXPECT_EQ(stale[0].subject, 41u);
    EXPECT_TRUE(stale[0].targetStillOurs);
    EXPECT_EQ(stale[1].subject, 42u);
    EXPECT_FALSE(stale[1].targetStillOurs);

    // The server drops a removed object's metadata; so does the table.
    graph.remove(41);
    graph.setMetadata(42, "", std::nullopt);
    EXPECT_TRUE(graph.stalePins().empty());
}

TEST(PipeWireProcessObjects, KeepTheirIdWhileTheProcessOwnsStreams)
{
    uint32_t next = 100;
    ProcessObjects objects([&next] { return next++; });
    Graph graph = deviceGraph();
    const auto update = [&] {
        resolveAsClaimed(graph);
        return objects.update(graph);
    };
    graph.putClient({ 30, 777, "", std::nullopt });
    graph.putClient({ 31, 888, "", std::nullopt });
    auto player = [](uint32_t id, uint32_t client, NodeState state) {
        GraphNode node = streamNode(id, Graph::kOutputStream, state);
        node.clientId = client;
        return node;
    };
    graph.putNode(player(40, 30, NodeState::Running));
    EXPECT_TRUE(update());
    graph.putNode(player(41, 31, NodeState::Idle));
    EXPECT_TRUE(update());
    EXPECT_FALSE(update());
    ASSERT_EQ(objects.entries().size(), 2u);
    EXPECT_EQ(objects.entries()[0].objectID, 100u);
    EXPECT_EQ(objects.entries()[1].objectID, 101u);

    // A second stream of 777 and a state change keep every id; only the flags change.
    graph.putNode(player(42, 30, NodeState::Running));
    graph.putNode(player(41, 31, NodeState::Running));
    EXPECT_TRUE(update());
    EXPECT_EQ(objects.findByPid(777)->objectID, 100u);
    EXPECT_TRUE(objects.find(101)->owner.runningOutput);

    graph.remove(40);
    EXPECT_FALSE(update());
    EXPECT_EQ(objects.findByPid(777)->objectID, 100u);

    // Once 777 has no stream left its object is gone; a new stream gets a new object.
    graph.remove(42);
    EXPECT_TRUE(update());
    EXPECT_EQ(objects.find(100), nullptr);
    graph.putNode(player(43, 30, NodeState::Running));
    update();
    EXPECT_EQ(objects.findByPid(777)->objectID, 102u);
    EXPECT_EQ(objects.find(101)->owner.pid, 888);
}

} // namespace
