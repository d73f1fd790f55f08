/*
 * Turns taps, aggregate devices and IOProcs into PipeWire nodes and links. A caller creates a tap,
 * then an aggregate device naming the tap's UUID and an output, then an IOProc, and starts it.
 * Most of these calls, like graphChanged, end in linkStreams, which reads the tapped streams from
 * the graph, gives each playing process a node where one is ready and brings each node's links to
 * the wanted set. The public calls run on the main thread, so the tables they share need no lock.
 */
#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include "platform/coreaudio/pipewire/Session.h"

#include <unistd.h>

namespace platform::coreaudio::pipewire {
namespace {

using namespace std::chrono_literals;

constexpr char kNodeName[] = "Varnick";

// The UID of the first tap an aggregate description lists.
const std::string* tapUID(const CFDictionary& description)
{
    const auto* taps = description.array(kAudioAggregateDeviceTapListKey);
    return taps && !taps->empty() ? taps->front().string(kAudioSubTapUIDKey) : nullptr;
}

// The output device an aggregate description plays to: its main sub-device, else its first sub-device.
const std::string* outputUID(const CFDictionary& description)
{
    if (const auto* main = description.string(kAudioAggregateDeviceMainSubDeviceKey))
        return main;
    const auto* devices = description.array(kAudioAggregateDeviceSubDeviceListKey);
    return devices && !devices->empty() ? devices->front().string(kAudioSubDeviceUIDKey) : nullptr;
}

bool isSupported(const CATapDescription& description)
{
    // The tap takes the place of the tapped streams' own output, so it cannot leave that unmuted.
    return description.isMixdown && !description.isMono && description.muteBehavior != CATapUnmuted;
}

} // namespace

// The first argument may be any node key of the tap, not only its ID. A tap made on an earlier
// connection stays in m_taps but gets null here, so setBlock and linkStreams pass over it.
TapNode* PipeWireBackend::nodeOf(AudioObjectID tapID, const Tap& tap) const
{
    auto* session = m_connection->session();
    return session && tap.generation == m_connection->generation() ? session->tap(tapID) : nullptr;
}

const GraphNode* PipeWireBackend::outputDevice(const std::string& nodeName) const
{
    const auto* device = m_connection->graph().sinkNamed(nodeName);
    return device && !isOurs(*device) ? device : nullptr;
}

// Nodes are recognised by link group, since each node of a tap is created with the group string
// the tap holds. This keeps our own nodes from being treated as output devices or tapped streams.
bool PipeWireBackend::isOurs(const GraphNode& node) const
{
    return std::any_of(
        m_taps.begin(), m_taps.end(), [&](const auto& entry) { return entry.second.group == node.linkGroup; });
}

OSStatus PipeWireBackend::createProcessTap(const CATapDescription& description, AudioObjectID& tapID)
{
    return onMainThread([&] {
        if (!isSupported(description))
            return kAudioHardwareUnsupportedOperationError;
        // Never waits for the server: without a ready session the tap fails now and is tried again later.
        auto* session = m_connection->readySession();
        if (!session)
            return kAudioHardwareNotRunningError;
        Tap tap;
        if (!describe(tap, description))
            return kAudioHardwareBadObjectError;
        tap.generation = m_connection->generation();
        const AudioObjectID id = allocateID();
        // The pid keeps two running instances apart, the object ID the taps within one.
        tap.group = "varnick-" + std::to_string(getpid()) + "-" + std::to_string(id);
        // The server makes the node in its own time; the tap links streams in once it exists. A tap for
        // the processes of a running one takes over that one's node when it starts instead.
        if (!predecessorOf(id, tap) && !makeNode(id, tap))
            return kAudioHardwareUnspecifiedError;
        // The entry under the tap's own ID is made even when no node exists yet, because
        // assignNodes reads it with at(). Owner 0 marks it as free.
        tap.nodes.emplace(id, 0);
        m_taps.emplace(id, std::move(tap));
        tapID = id;
        return kAudioHardwareNoError;
    });
}

// All or nothing: one unknown object voids the whole list. The order of the input is kept, and
// predecessorOf compares these lists element by element, so the same processes in another order do
// not match.
std::optional<std::vector<pid_t>> PipeWireBackend::pidsOf(const std::vector<AudioObjectID>& processes)
{
    std::vector<pid_t> pids;
    for (const AudioObjectID process : processes) {
        const auto* entry = m_processes.find(process);
        if (!entry)
            return std::nullopt;
        pids.push_back(entry->owner.pid);
    }
    return pids;
}

bool PipeWireBackend::describe(Tap& tap, const CATapDescription& description)
{
    // Resolved before the tap is touched, so a failure leaves its old description, pids and bundle
    // IDs in place; setTapDescription relies on that.
    auto pids = pidsOf(description.processes);
    if (!pids)
        return false;
    tap.description = description;
    tap.pids = std::move(*pids);
    tap.bundleIDs.clear();
    for (const AudioObjectID process : description.processes) {
        // The dereference relies on pidsOf having just found every one of these objects.
        if (const auto& id = bundleID(*m_processes.find(process)))
            tap.bundleIDs.insert(*id);
    }
    return true;
}

// A pid named by the caller is enough. Otherwise the bundle ID decides: if the tap was given pid
// 100 of an application, pid 140 with the same bundle ID is taken in too. A process without a
// bundle ID can match by pid alone.
bool PipeWireBackend::takesIn(const Tap& tap, pid_t pid)
{
    if (std::find(tap.pids.begin(), tap.pids.end(), pid) != tap.pids.end())
        return true;
    auto* process = m_processes.findByPid(pid);
    if (!process || tap.bundleIDs.empty())
        return false;
    const auto& id = bundleID(*process);
    return id && tap.bundleIDs.count(*id) != 0;
}

OSStatus PipeWireBackend::setTapDescription(AudioObjectID tapID, const CATapDescription& description)
{
    return onMainThread([&] {
        const auto tap = m_taps.find(tapID);
        if (tap == m_taps.end())
            return kAudioHardwareBadObjectError;
        // the aggregate device names the tap by its UUID
        if (!isSupported(description) || description.uuid != tap->second.description.uuid)
            return kAudioHardwareIllegalOperationError;
        if (!describe(tap->second, description))
            return kAudioHardwareBadObjectError;
        // The node stands: the new processes' streams are linked in and the old ones' let go.
        linkStreams(tap->first, tap->second);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::destroyProcessTap(AudioObjectID tapID)
{
    return onMainThread([&] {
        const auto tap = m_taps.find(tapID);
        if (tap == m_taps.end())
            return kAudioHardwareBadObjectError;
        // An aggregate device still playing from the tap stops first: its IOProc is never called again.
        for (auto& [id, aggregate] : m_aggregates) {
            if (aggregate.tap != tapID)
                continue;
            for (auto& [procID, proc] : aggregate.procs)
                stopProc(aggregate, proc);
        }
        // Node keys mean something only in the session they were made in, so nothing is destroyed
        // when the connection has changed since.
        if (auto* session = m_connection->session(); session && tap->second.generation == m_connection->generation()) {
            for (const auto& [key, owner] : tap->second.nodes)
                session->destroyTap(key);
        }
        // An aggregate may still hold this ID. IDs are not handed out twice, so its later lookups
        // find no tap, which start and stopProc both handle.
        m_taps.erase(tap);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::createAggregateDevice(const CFDictionary& description, AudioObjectID& device)
{
    return onMainThread([&] {
        const auto* uid = tapUID(description);
        const auto* output = outputUID(description);
        const auto tap = std::find_if(m_taps.begin(), m_taps.end(),
            [&](const auto& entry) { return uid && entry.second.description.uuid.uuidString() == *uid; });
        if (tap == m_taps.end() || !output)
            return kAudioHardwareBadObjectError;
        // A tap serves one aggregate at a time. tapDevice and blockOf depend on this, as they take
        // the first match.
        const bool inUse = std::any_of(m_aggregates.begin(), m_aggregates.end(),
            [&](const auto& entry) { return entry.second.tap == tap->first; });
        // A tap without a node of its own is accepted while a running tap of the same processes
        // exists, since start can take over that one's nodes.
        if (inUse || (!nodeOf(tap->first, tap->second) && !predecessorOf(tap->first, tap->second)))
            return kAudioHardwareIllegalOperationError;
        if (!outputDevice(*output))
            return kAudioHardwareBadDeviceError;
        device = allocateID();
        m_aggregates.emplace(device, Aggregate { tap->first, *output, {} });
        // The tap is not running yet, so no streams are linked in, but its node's output can
        // already be linked to the device ahead of start.
        linkStreams(tap->first, tap->second);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::destroyAggregateDevice(AudioObjectID device)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end())
            return kAudioHardwareBadObjectError;
        for (auto& [procID, proc] : aggregate->second.procs)
            stopProc(aggregate->second, proc);
        const auto tap = m_taps.find(aggregate->second.tap);
        // Erased before relinking: tapDevice then finds no device, wantedLinks returns an empty
        // set, and the tap's remaining links are let go.
        m_aggregates.erase(aggregate);
        if (tap != m_taps.end())
            linkStreams(tap->first, tap->second);
        return kAudioHardwareNoError;
    });
}

// The queue is ignored; start hands the node the address of the block stored here.
OSStatus PipeWireBackend::createIOProcID(
    AudioObjectID device, DispatchQueue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end())
            return kAudioHardwareBadDeviceError;
        if (!block)
            return kAudioHardwareIllegalOperationError;
        procID = m_nextProcID++;
        aggregate->second.procs.emplace(procID, IOProc { std::move(block), false });
        return kAudioHardwareNoError;
    });
}

// The references passed to the call point into the maps and hold only until an entry is erased, so
// a call that removes the IOProc must do so as its last use of it.
template <typename Call>
OSStatus PipeWireBackend::onIOProc(AudioObjectID device, AudioDeviceIOProcID procID, Call&& call)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end() || aggregate->second.procs.count(procID) == 0)
            return kAudioHardwareBadDeviceError;
        return call(aggregate->second, aggregate->second.procs.at(procID));
    });
}

OSStatus PipeWireBackend::start(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onIOProc(device, procID, [&](Aggregate& aggregate, IOProc& proc) {
        if (proc.running)
            return kAudioHardwareNoError;
        // The nodes of a tap hold a single block, so a second IOProc is refused while another one
        // runs. Starting the one already running succeeds without effect.
        const bool otherRunning = std::any_of(
            aggregate.procs.begin(), aggregate.procs.end(), [](const auto& entry) { return entry.second.running; });
        if (otherRunning)
            return kAudioHardwareIllegalOperationError;
        const auto tap = m_taps.find(aggregate.tap);
        if (tap == m_taps.end() || !m_connection->readySession())
            return kAudioHardwareNotRunningError;
        // Must come before nodeOf: a tap created beside a running one gets its first node only
        // here.
        const auto predecessor = takeOverNode(tap->first, tap->second);
        auto* node = nodeOf(tap->first, tap->second);
        if (!node || node->failed())
            return kAudioHardwareNotRunningError;
        // The block is set before the streams are linked in, so none passes through a node that
        // lacks it. Both running flags must also be set before linkStreams: the tap's makes it
        // collect streams, and the IOProc's lets blockOf find the block for a spare node made on
        // the way.
        setBlock(tap->second, &proc.block);
        proc.running = true;
        tap->second.running = true;
        linkStreams(tap->first, tap->second);
        if (predecessor)
            linkStreams(*predecessor, m_taps.at(*predecessor));
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::stop(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onIOProc(device, procID, [&](Aggregate& aggregate, IOProc& proc) { return stopProc(aggregate, proc); });
}

OSStatus PipeWireBackend::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onIOProc(device, procID, [&](Aggregate& aggregate, IOProc& proc) {
        // Stopped before erasing, because the nodes hold a pointer to the block inside this map
        // entry.
        stopProc(aggregate, proc);
        aggregate.procs.erase(procID);
        return kAudioHardwareNoError;
    });
}

// Does nothing for an IOProc that is not running, so the destroy calls can use it on every entry.
// If the tap's nodes were taken over, its node table is empty, and stopping it leaves the
// successor's block alone.
OSStatus PipeWireBackend::stopProc(Aggregate& aggregate, IOProc& proc)
{
    if (!proc.running)
        return kAudioHardwareNoError;
    proc.running = false;
    const auto tap = m_taps.find(aggregate.tap);
    if (tap == m_taps.end())
        return kAudioHardwareNoError;
    tap->second.running = false;
    // Without a block the tap adds nothing, so the streams are at their own level before they leave it.
    setBlock(tap->second, nullptr);
    // With the tap no longer running, the wanted set holds only the node's output links to the
    // device, so the streams are unlinked while the node stays ready for the next start.
    linkStreams(tap->first, tap->second);
    return kAudioHardwareNoError;
}

// Success means only that creation did not fail at once; the server's node ID may come later. A
// failed node is removed again under the same key.
bool PipeWireBackend::makeNode(AudioObjectID tapID, const Tap& tap)
{
    auto* session = m_connection->readySession();
    if (session && !session->createTap(tapID, m_connection->dataLoop(), kNodeName, tap.group)->failed())
        return true;
    if (session)
        session->destroyTap(tapID);
    return false;
}

// The tap asked about need not be in m_taps yet, as createProcessTap calls this first. A tap that
// gave its nodes away no longer qualifies, so with taps 20, 25 and 30 started in turn for the same
// processes, 30 takes over from 25, not from 20.
std::optional<AudioObjectID> PipeWireBackend::predecessorOf(AudioObjectID tapID, const Tap& tap) const
{
    for (const auto& [id, other] : m_taps) {
        if (id != tapID && other.running && other.pids == tap.pids && nodeOf(id, other))
            return id;
    }
    return std::nullopt;
}

std::optional<AudioObjectID> PipeWireBackend::takeOverNode(AudioObjectID tapID, Tap& tap)
{
    if (nodeOf(tapID, tap))
        return std::nullopt;
    const auto predecessor = predecessorOf(tapID, tap);
    if (!predecessor) {
        makeNode(tapID, tap);
        return std::nullopt;
    }
    // The streams stay in the nodes that carry them, so that no cycle hears them without one; the tap
    // left behind has no node and takes in nothing.
    Tap& old = m_taps.at(*predecessor);
    // Only the first node changes its key, since it must carry the tap's ID. If tap 20 has nodes
    // {20: pid 100, 31: spare}, tap 25 ends up with {25: pid 100, 31: spare}. The first entry is
    // assigned rather than emplaced because createProcessTap already put one there.
    for (const auto& [key, owner] : old.nodes) {
        if (key == *predecessor) {
            m_connection->session()->moveTap(key, tapID);
            tap.nodes[tapID] = owner;
        } else {
            tap.nodes.emplace(key, owner);
        }
    }
    old.nodes.clear();
    // The nodes were created with the old tap's group, so the string moves with them; isOurs and
    // later spare nodes then use the group the nodes really have.
    std::swap(old.group, tap.group);
    return predecessor;
}

bool PipeWireBackend::takenByNewer(AudioObjectID tapID, pid_t pid)
{
    // the newest tap of a process is the one that carries its streams (it took over the node)
    for (auto it = m_taps.upper_bound(tapID); it != m_taps.end(); ++it) {
        if (it->second.running && it->second.generation == m_connection->generation() && takesIn(it->second, pid))
            return true;
    }
    return false;
}

// Links with an unknown end or owner are skipped until a later graph change completes them.
// Callers depend on this, as they dereference the stream node and the pid without checking.
std::vector<GraphLink> PipeWireBackend::streamLinks(AudioObjectID tapID, const Tap& tap)
{
    std::vector<GraphLink> links;
    const auto& graph = m_connection->graph();
    for (const auto& [id, link] : graph.links()) {
        const auto* stream = graph.node(link.outputNode);
        const auto* device = graph.node(link.inputNode);
        // Both ends must be foreign. Otherwise the links we add from a stream into our own node
        // could pass for links to a device and be given twins themselves.
        if (!stream || !device || stream->mediaClass != Graph::kOutputStream || isOurs(*stream)
            || !device->mediaClass.starts_with(Graph::kSinkClassPrefix) || isOurs(*device))
            continue;
        const auto pid = graph.ownerPid(*stream);
        if (pid && takesIn(tap, *pid) && !takenByNewer(tapID, *pid))
            links.push_back(link);
    }
    return links;
}

void PipeWireBackend::setBlock(const Tap& tap, AudioDeviceIOBlock* block)
{
    for (const auto& [key, owner] : tap.nodes) {
        if (auto* node = nodeOf(key, tap))
            node->setBlock(block);
    }
}

const GraphNode* PipeWireBackend::tapDevice(AudioObjectID tapID) const
{
    const auto aggregate = std::find_if(
        m_aggregates.begin(), m_aggregates.end(), [&](const auto& entry) { return entry.second.tap == tapID; });
    return aggregate != m_aggregates.end() ? outputDevice(aggregate->second.outputUID) : nullptr;
}

// A stream usually has one link per channel; the set reduces these to one entry per process.
std::set<pid_t> PipeWireBackend::playingProcesses(const std::vector<GraphLink>& streams) const
{
    std::set<pid_t> playing;
    const auto& graph = m_connection->graph();
    for (const auto& link : streams) {
        if (const auto* stream = graph.node(link.outputNode); const auto pid = graph.ownerPid(*stream))
            playing.insert(*pid);
    }
    return playing;
}

// A process without a node of its own shares the tap's first node, so its streams are still taken
// in while it waits for one.
AudioObjectID PipeWireBackend::nodeFor(AudioObjectID tapID, const Tap& tap, pid_t pid)
{
    const auto own
        = std::find_if(tap.nodes.begin(), tap.nodes.end(), [&](const auto& entry) { return entry.second == pid; });
    return own != tap.nodes.end() ? own->first : tapID;
}

void PipeWireBackend::assignNodes(AudioObjectID tapID, Tap& tap, const std::vector<GraphLink>& streams)
{
    auto* session = m_connection->readySession();
    const auto playing = playingProcesses(streams);
    // Nodes of processes that stopped playing are freed first, so a newcomer can get one in the
    // same pass.
    for (auto& [key, owner] : tap.nodes) {
        if (owner != 0 && playing.count(owner) == 0)
            owner = 0;
    }
    for (const pid_t pid : playing) {
        // nodeFor answers with the tap's ID both for the owner of the first node and for a process
        // that has none, so the owner of that entry tells the two apart.
        if (nodeFor(tapID, tap, pid) != tapID || tap.nodes.at(tapID) == pid)
            continue;
        // only a node the server has made can take the newcomer in at once
        const auto spare = std::find_if(tap.nodes.begin(), tap.nodes.end(), [&](const auto& entry) {
            const auto* node = nodeOf(entry.first, tap);
            return entry.second == 0 && node && node->nodeId();
        });
        // If no spare is ready, the process stays on the first node and is tried again at the next
        // pass.
        if (spare != tap.nodes.end())
            spare->second = pid;
    }
    // a node let go of waits for the next newcomer: as many nodes as processes ever played at once, and one
    const bool hasSpare
        = std::any_of(tap.nodes.begin(), tap.nodes.end(), [](const auto& entry) { return entry.second == 0; });
    // For example, tap 20 starts with {20: 0}. Pid 100 takes node 20, which leaves no spare, so
    // node 31 is made. Pid 200 then takes 31, and another spare follows. When 100 stops playing,
    // 20 is free again and no further node is made for the next process.
    if (!hasSpare && tap.running) {
        const AudioObjectID key = allocateID();
        auto* node = session->createTap(key, m_connection->dataLoop(), kNodeName, tap.group);
        tap.nodes.emplace(key, 0);
        // start has already handed its block to the nodes that existed then, so a node made during
        // the run must be given it here.
        if (!node->failed())
            node->setBlock(blockOf(tapID));
    }
}

AudioDeviceIOBlock* PipeWireBackend::blockOf(AudioObjectID tapID)
{
    for (auto& [id, aggregate] : m_aggregates) {
        for (auto& [procID, proc] : aggregate.procs) {
            if (aggregate.tap == tapID && proc.running)
                return &proc.block;
        }
    }
    return nullptr;
}

// Builds the full set of links for one node; reconcile does the rest. The set is empty while the
// server has not announced the node or the aggregate's device is absent.
std::set<TapLinks::Ends> PipeWireBackend::wantedLinks(AudioObjectID tapID, const Tap& tap, AudioObjectID key,
    const TapNode& tapNode, const std::vector<GraphLink>& streams)
{
    std::set<TapLinks::Ends> wanted;
    const auto node = tapNode.nodeId();
    const auto* device = tapDevice(tapID);
    if (!node || !device)
        return wanted;
    const auto& graph = m_connection->graph();
    // The node plays where its streams play: the session manager moves them to a new default output
    // itself, and the node follows in the same round, so they never play there without it.
    uint32_t deviceID = device->id;
    const bool onDevice = std::any_of(
        streams.begin(), streams.end(), [&](const GraphLink& link) { return link.inputNode == deviceID; });
    // With the aggregate on device 50, a single stream link to 50 keeps the node there. If every
    // link goes elsewhere, the device of the first one is used, say 60.
    if (!onDevice && !streams.empty())
        deviceID = streams.front().inputNode;
    // The tap's output to the device, channel by channel.
    for (const auto& [id, port] : graph.ports()) {
        // Ports are paired by channel, and a channel the device lacks gets no link.
        const auto* devicePort
            = port.nodeId == *node && port.isOutput ? graph.inputPort(deviceID, port.channel) : nullptr;
        if (devicePort)
            wanted.insert({ *node, id, deviceID, devicePort->id });
    }
    // Every link of a stream it takes in to that device gets a twin into the node's port of the same channel.
    for (const auto& link : streams) {
        const auto pid = graph.ownerPid(*graph.node(link.outputNode));
        // Links to other devices than the chosen one get no twin, nor do those of processes that
        // belong to another node. The stream's own link to the device is left as it is.
        const auto* devicePort
            = link.inputNode == deviceID && nodeFor(tapID, tap, *pid) == key ? graph.port(link.inputPort) : nullptr;
        const auto* tapPort = devicePort ? graph.inputPort(*node, devicePort->channel) : nullptr;
        if (tapPort)
            wanted.insert({ link.outputNode, link.outputPort, *node, tapPort->id });
    }
    return wanted;
}

// Works out the complete wanted state each time, so it can be called after any change and repeated
// freely. Without a node or a ready session it does nothing, and a later graph change calls it
// again.
void PipeWireBackend::linkStreams(AudioObjectID tapID, Tap& tap)
{
    auto* session = m_connection->readySession();
    if (!nodeOf(tapID, tap) || !session)
        return;
    // one reading of the graph serves the assignment of processes to nodes and every node's links
    const auto streams = tap.running ? streamLinks(tapID, tap) : std::vector<GraphLink> {};
    // Comes before the loop because it may add a node to the map and decides which process each
    // node serves. A node just made has no server ID yet, so its wanted set stays empty for now.
    assignNodes(tapID, tap, streams);
    for (const auto& [key, owner] : tap.nodes) {
        if (auto* node = nodeOf(key, tap))
            node->links().reconcile(session->core(), wantedLinks(tapID, tap, key, *node, streams));
    }
}

} // namespace platform::coreaudio::pipewire
