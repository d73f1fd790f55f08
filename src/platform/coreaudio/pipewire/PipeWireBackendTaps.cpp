#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include "platform/coreaudio/pipewire/Session.h"

#include <unistd.h>

namespace platform::coreaudio::pipewire {
namespace {

using namespace std::chrono_literals;

constexpr auto kCreationTimeout = 2s;
constexpr char kSinkName[] = "Varnick";
constexpr char kPlaybackName[] = "Varnick Tap";
constexpr char kPinType[] = "Spa:Id";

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
    // The tapped streams are moved onto the tap, so their own output is silent while it runs.
    return description.isMixdown && !description.isMono && description.muteBehavior != CATapUnmuted;
}

} // namespace

Session* PipeWireBackend::waitForSession()
{
    m_connection->waitFor([this] { return m_connection->readySession() != nullptr; }, kCreationTimeout);
    return m_connection->readySession();
}

TapStreams* PipeWireBackend::streamsOf(AudioObjectID tapID, const Tap& tap) const
{
    auto* session = m_connection->session();
    return session && tap.generation == m_connection->generation() ? session->tap(tapID) : nullptr;
}

uint64_t PipeWireBackend::tapSerial(AudioObjectID tapID, const Tap& tap) const
{
    const auto* streams = streamsOf(tapID, tap);
    const auto nodeId = streams ? streams->sinkNodeId() : std::nullopt;
    const auto* node = nodeId ? m_connection->graph().node(*nodeId) : nullptr;
    return node ? node->serial : 0;
}

bool PipeWireBackend::isOurs(const GraphNode& node) const
{
    return std::any_of(m_taps.begin(), m_taps.end(), [&](const auto& entry) { return entry.second.group == node.linkGroup; });
}

OSStatus PipeWireBackend::createProcessTap(const CATapDescription& description, AudioObjectID& tapID)
{
    return onMainThread([&] {
        if (!isSupported(description))
            return kAudioHardwareUnsupportedOperationError;
        auto* session = waitForSession();
        if (!session)
            return kAudioHardwareNotRunningError;
        Tap tap;
        tap.description = description;
        tap.generation = m_connection->generation();
        for (const AudioObjectID process : description.processes) {
            const auto* entry = m_processes.find(process);
            if (!entry)
                return kAudioHardwareBadObjectError;
            tap.pids.push_back(entry->owner.pid);
        }
        const AudioObjectID id = allocateID();
        tap.group = "varnick-" + std::to_string(getpid()) + "-" + std::to_string(id);
        session->createTap(id, m_connection->dataLoop(), kSinkName, tap.group);
        const Tap& created = m_taps.emplace(id, std::move(tap)).first->second;
        // Looked up anew on every turn: the session (and its streams) can go while the loop runs.
        const auto failed = [&] {
            const auto* streams = streamsOf(id, created);
            return !streams || streams->failed();
        };
        m_connection->waitFor([&] { return failed() || tapSerial(id, created) != 0; }, kCreationTimeout);
        if (failed() || tapSerial(id, created) == 0) {
            destroyProcessTap(id);
            return kAudioHardwareUnspecifiedError;
        }
        tapID = id;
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
        releaseStreams(tapID, tap->second);
        if (auto* session = m_connection->session(); session && tap->second.generation == m_connection->generation())
            session->destroyTap(tapID);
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
        const bool inUse = std::any_of(m_aggregates.begin(), m_aggregates.end(), [&](const auto& entry) { return entry.second.tap == tap->first; });
        auto* streams = streamsOf(tap->first, tap->second);
        if (inUse || !streams)
            return kAudioHardwareIllegalOperationError;
        const auto& nodes = m_connection->graph().nodes();
        const bool outputExists = std::any_of(nodes.begin(), nodes.end(), [&](const auto& entry) {
            return entry.second.name == *output && entry.second.mediaClass.starts_with("Audio/Sink") && !isOurs(entry.second);
        });
        if (!outputExists)
            return kAudioHardwareBadDeviceError;
        if (!streams->connectPlayback(m_connection->session()->core(), kPlaybackName, *output))
            return kAudioHardwareUnspecifiedError;
        const auto failed = [&] {
            const auto* current = streamsOf(tap->first, tap->second);
            return !current || current->failed();
        };
        m_connection->waitFor([&] { return failed() || streamsOf(tap->first, tap->second)->playbackNodeId(); }, kCreationTimeout);
        if (failed() || !streamsOf(tap->first, tap->second)->playbackNodeId()) {
            if (auto* current = streamsOf(tap->first, tap->second))
                current->disconnectPlayback();
            return kAudioHardwareUnspecifiedError;
        }
        device = allocateID();
        m_aggregates.emplace(device, Aggregate {tap->first, *output, {}});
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
        if (tap != m_taps.end()) {
            if (auto* streams = streamsOf(tap->first, tap->second))
                streams->disconnectPlayback();
        }
        m_aggregates.erase(aggregate);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::createIOProcID(AudioObjectID device, DispatchQueue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end())
            return kAudioHardwareBadDeviceError;
        if (!block)
            return kAudioHardwareIllegalOperationError;
        procID = m_nextProcID++;
        aggregate->second.procs.emplace(procID, IOProc {std::make_unique<BlockRenderer>(std::move(block)), false});
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::start(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end() || aggregate->second.procs.count(procID) == 0)
            return kAudioHardwareBadDeviceError;
        auto& proc = aggregate->second.procs.at(procID);
        if (proc.running)
            return kAudioHardwareNoError;
        const bool otherRunning = std::any_of(aggregate->second.procs.begin(), aggregate->second.procs.end(),
            [](const auto& entry) { return entry.second.running; });
        if (otherRunning)
            return kAudioHardwareIllegalOperationError;
        if (!m_connection->waitFor([this] { return m_connection->readySession() && m_connection->readySession()->hasMetadata(); }, kCreationTimeout))
            return kAudioHardwareNotRunningError;
        const auto tap = m_taps.find(aggregate->second.tap);
        auto* streams = tap == m_taps.end() ? nullptr : streamsOf(tap->first, tap->second);
        if (!streams || streams->failed())
            return kAudioHardwareNotRunningError;
        streams->setRenderer(proc.renderer.get());
        proc.running = true;
        tap->second.moving = true;
        moveStreams(tap->first, tap->second);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::stop(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end() || aggregate->second.procs.count(procID) == 0)
            return kAudioHardwareBadDeviceError;
        return stopProc(aggregate->second, aggregate->second.procs.at(procID));
    });
}

OSStatus PipeWireBackend::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID)
{
    return onMainThread([&] {
        const auto aggregate = m_aggregates.find(device);
        if (aggregate == m_aggregates.end() || aggregate->second.procs.count(procID) == 0)
            return kAudioHardwareBadDeviceError;
        stopProc(aggregate->second, aggregate->second.procs.at(procID));
        aggregate->second.procs.erase(procID);
        return kAudioHardwareNoError;
    });
}

OSStatus PipeWireBackend::stopProc(Aggregate& aggregate, IOProc& proc)
{
    if (!proc.running)
        return kAudioHardwareNoError;
    proc.running = false;
    const auto tap = m_taps.find(aggregate.tap);
    if (tap == m_taps.end())
        return kAudioHardwareNoError;
    releaseStreams(tap->first, tap->second);
    if (auto* streams = streamsOf(tap->first, tap->second))
        streams->setRenderer(nullptr);
    return kAudioHardwareNoError;
}

void PipeWireBackend::moveStreams(AudioObjectID tapID, Tap& tap)
{
    auto* session = m_connection->readySession();
    const uint64_t serial = tapSerial(tapID, tap);
    if (!session || serial == 0)
        return;
    const auto target = std::to_string(serial);
    const auto& graph = m_connection->graph();
    std::erase_if(tap.pinnedNodes, [&](uint32_t node) { return graph.node(node) == nullptr; });
    for (const auto& [id, node] : graph.nodes()) {
        if (node.mediaClass != Graph::kOutputStream || tap.pinnedNodes.count(id) != 0 || isOurs(node))
            continue;
        const auto pid = graph.ownerPid(node);
        if (!pid || std::find(tap.pids.begin(), tap.pids.end(), *pid) == tap.pids.end())
            continue;
        session->setMetadata(id, Graph::kPinMarkerKey, kPinType, target.c_str());
        session->setMetadata(id, Graph::kTargetKey, kPinType, target.c_str());
        tap.pinnedNodes.insert(id);
    }
}

void PipeWireBackend::releaseStreams(AudioObjectID tapID, Tap& tap)
{
    tap.moving = false;
    auto* session = m_connection->readySession();
    if (session && tap.generation == m_connection->generation()) {
        const auto target = std::to_string(tapSerial(tapID, tap));
        for (const uint32_t node : tap.pinnedNodes) {
            // Unless someone has moved the stream elsewhere since (a pin not yet echoed back is ours).
            const auto current = m_connection->graph().metadata(node, Graph::kTargetKey);
            if (!current || current == target)
                session->setMetadata(node, Graph::kTargetKey, nullptr, nullptr);
            session->setMetadata(node, Graph::kPinMarkerKey, nullptr, nullptr);
        }
    }
    tap.pinnedNodes.clear();
}

} // namespace platform::coreaudio::pipewire
