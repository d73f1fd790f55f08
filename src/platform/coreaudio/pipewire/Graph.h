#pragma once

#include "platform/coreaudio/pipewire/HostPids.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What the audio server has announced, kept current by its registry and metadata events, so that every
// question about processes, devices and routing is answered without a round trip to the server.
namespace platform::coreaudio::pipewire {

enum class NodeState { Error, Creating, Suspended, Idle, Running };

struct GraphNode {
    uint32_t id = 0;
    uint64_t serial = 0; // object.serial; 0 until announced
    std::string mediaClass;
    std::string name;
    std::string description;
    std::string linkGroup;
    std::optional<pid_t> pid; // application.process.id of the node itself (a pulse client's stream)
    std::string processBinary;
    std::optional<uint32_t> clientId;
    NodeState state = NodeState::Creating;
    // A capture stream that only meters peaks (stream.monitor or resample.peaks), as volume controls open.
    bool metersPeaks = false;
};

struct GraphClient {
    uint32_t id = 0;
    std::optional<pid_t> pid; // application.process.id, as the client claims it
    std::string processBinary;
    std::optional<pid_t> serverPid; // pipewire.sec.pid
};

struct GraphLink {
    uint32_t id = 0;
    uint32_t outputNode = 0;
    uint32_t inputNode = 0;
    uint32_t outputPort = 0;
    uint32_t inputPort = 0;
};

struct GraphPort {
    uint32_t id = 0;
    uint32_t nodeId = 0;
    bool isOutput = false;
    bool isMonitor = false;
    std::string channel; // audio.channel: "FL", "FR", "MONO", …
};

// One process that owns audio stream nodes, and what those streams are doing.
struct StreamOwner {
    pid_t pid = 0;
    bool runningOutput = false;
    bool runningInput = false; // recording from a microphone
};

// A routing pin in the "default" metadata that a tap of ours wrote and that outlived its tap.
struct StalePin {
    uint32_t subject = 0;
    bool targetStillOurs = false; // the target key still names our tap (so it is ours to delete)
};

class Graph {
public:
    static constexpr std::string_view kOutputStream = "Stream/Output/Audio";
    static constexpr std::string_view kInputStream = "Stream/Input/Audio";
    static constexpr std::string_view kSinkClassPrefix = "Audio/Sink";
    static constexpr std::string_view kTargetKey = "target.object";
    // Written beside each of our pins, naming the tap's serial, so that a later run can tell its pins apart.
    static constexpr std::string_view kPinMarkerKey = "varnick.tap";
    static constexpr uint32_t kGlobalSubject = 0;

    void putNode(GraphNode node);
    void putClient(GraphClient client);
    void putLink(GraphLink link);
    void putPort(GraphPort port);
    // The object is gone; the server drops its metadata with it, and so does the table.
    void remove(uint32_t id);
    // A "default" metadata change: no value deletes the key, an empty key clears the subject.
    void setMetadata(uint32_t subject, const std::string& key, std::optional<std::string> value);
    void clearMetadata();
    void clear();

    const GraphNode* node(uint32_t id) const;
    const GraphNode* nodeBySerial(uint64_t serial) const;
    // The sink (an output device) of that node name.
    const GraphNode* sinkNamed(std::string_view name) const;
    const GraphClient* client(uint32_t id) const;
    const std::map<uint32_t, GraphNode>& nodes() const { return m_nodes; }
    std::optional<std::string> metadata(uint32_t subject, std::string_view key) const;
    bool hasLink(uint32_t outputNode, uint32_t inputNode) const;
    const std::map<uint32_t, GraphLink>& links() const { return m_links; }
    const GraphPort* port(uint32_t id) const;
    const std::map<uint32_t, GraphPort>& ports() const { return m_ports; }
    // A node's input port for a channel (monitor ports never count), if it has one.
    const GraphPort* inputPort(uint32_t nodeId, std::string_view channel) const;

    // Gives each stream whose claim is new or changed its host pid; the others keep theirs without a look.
    void resolveOwners(const std::function<std::optional<pid_t>(const ProcessClaim&)>& resolve);
    // The host pid of the process a stream belongs to, as resolveOwners found it.
    std::optional<pid_t> ownerPid(const GraphNode& node) const;
    // What is claimed for the node: by the node itself when it names a pid, else by its client.
    std::optional<ProcessClaim> claim(const GraphNode& node) const;
    static bool isAudioStream(const GraphNode& node);
    // A running capture stream fed by a microphone (a node whose class begins with Audio/Source), not
    // by the monitor of a sink, that records rather than only meters peaks.
    bool isMicrophoneCapture(const GraphNode& node) const;
    // Every process owning an audio stream node, in order of its first node.
    std::vector<StreamOwner> streamOwners() const;

    // The session manager's default sink, when it names a sink that exists.
    const GraphNode* defaultSink() const;

    // Our pins whose tap no longer exists.
    std::vector<StalePin> stalePins() const;

private:
    std::map<uint32_t, GraphNode> m_nodes;
    std::map<uint32_t, GraphClient> m_clients;
    std::map<uint32_t, GraphLink> m_links;
    std::map<uint32_t, GraphPort> m_ports;
    struct Owner {
        ProcessClaim claim;
        std::optional<pid_t> hostPid;
    };
    // By the id of the node or client that made the claim, so that a client's streams share one look-up.
    std::map<uint32_t, Owner> m_owners;
    std::map<uint32_t, std::map<std::string, std::string, std::less<>>> m_metadata;
};

// The node name inside a "default.audio.sink" value ({"name": "..."}), if it holds one.
std::optional<std::string> nodeNameFromMetadataValue(std::string_view json);

} // namespace platform::coreaudio::pipewire
