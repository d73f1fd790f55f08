// The table the PipeWire backend answers every property read from: process ownership, the running and
// microphone rules, the default sink and the pins that outlived their tap.
#include "platform/coreaudio/pipewire/Graph.h"
#include "platform/coreaudio/pipewire/ProcessObjects.h"

#include <gtest/gtest.h>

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
    graph.putClient({kPulseDaemonClient, 555});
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
};

TEST(PipeWireGraph, StreamOwnersFollowTheRunningAndMicrophoneRules)
{
    const OwnerCase cases[] = {
        {"native player, pid on its client", Graph::kOutputStream, NodeState::Running, std::nullopt, 0, true, false},
        {"paused player", Graph::kOutputStream, NodeState::Idle, std::nullopt, 0, false, false},
        {"recorder of the microphone", Graph::kInputStream, NodeState::Running, std::nullopt, kMicrophone, false, true},
        {"recorder of the speakers' monitor", Graph::kInputStream, NodeState::Running, std::nullopt, kSpeakers, false, false},
        {"idle recorder of the microphone", Graph::kInputStream, NodeState::Idle, std::nullopt, kMicrophone, false, false},
        {"pulse client, pid on the node", Graph::kOutputStream, NodeState::Running, 4242, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Graph graph = deviceGraph();
        graph.putClient({30, 777});
        GraphNode node = streamNode(40, c.mediaClass, c.state);
        node.pid = c.nodePid;
        node.clientId = c.nodePid ? kPulseDaemonClient : 30;
        graph.putNode(node);
        if (c.feedingNode != 0)
            graph.putLink({50, c.feedingNode, 40});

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
    graph.putClient({30, 777});
    GraphNode player = streamNode(40, Graph::kOutputStream, NodeState::Running);
    player.clientId = 30;
    GraphNode recorder = streamNode(41, Graph::kInputStream, NodeState::Running);
    recorder.clientId = 30;
    GraphNode orphan = streamNode(42, Graph::kOutputStream, NodeState::Running);
    orphan.clientId = 99; // its client has not been announced yet
    graph.putNode(player);
    graph.putNode(recorder);
    graph.putNode(orphan);
    graph.putLink({50, kMicrophone, 41});

    const auto owners = graph.streamOwners();
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].pid, 777);
    EXPECT_TRUE(owners[0].runningOutput);
    EXPECT_TRUE(owners[0].runningInput);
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
        {R"({"name":"test-speakers"})", true},
        {R"({"name":"test-mic"})", false}, // a source is no output device
        {R"({"name":"unplugged"})", false},
        {R"({"nom":"test-speakers"})", false},
        {"not json", false},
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
    for (uint32_t subject : {40u, 41u, 42u})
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
    graph.putClient({30, 777});
    graph.putClient({31, 888});
    auto player = [](uint32_t id, uint32_t client, NodeState state) {
        GraphNode node = streamNode(id, Graph::kOutputStream, state);
        node.clientId = client;
        return node;
    };
    graph.putNode(player(40, 30, NodeState::Running));
    EXPECT_TRUE(objects.update(graph));
    graph.putNode(player(41, 31, NodeState::Idle));
    EXPECT_TRUE(objects.update(graph));
    EXPECT_FALSE(objects.update(graph));
    ASSERT_EQ(objects.entries().size(), 2u);
    EXPECT_EQ(objects.entries()[0].objectID, 100u);
    EXPECT_EQ(objects.entries()[1].objectID, 101u);

    // A second stream of 777 and a state change keep every id; only the flags change.
    graph.putNode(player(42, 30, NodeState::Running));
    graph.putNode(player(41, 31, NodeState::Running));
    EXPECT_TRUE(objects.update(graph));
    EXPECT_EQ(objects.findByPid(777)->objectID, 100u);
    EXPECT_TRUE(objects.find(101)->owner.runningOutput);

    graph.remove(40);
    EXPECT_FALSE(objects.update(graph));
    EXPECT_EQ(objects.findByPid(777)->objectID, 100u);

    // Once 777 has no stream left its object is gone; a new stream gets a new object.
    graph.remove(42);
    EXPECT_TRUE(objects.update(graph));
    EXPECT_EQ(objects.find(100), nullptr);
    graph.putNode(player(43, 30, NodeState::Running));
    objects.update(graph);
    EXPECT_EQ(objects.findByPid(777)->objectID, 102u);
    EXPECT_EQ(objects.find(101)->owner.pid, 888);
}

} // namespace
