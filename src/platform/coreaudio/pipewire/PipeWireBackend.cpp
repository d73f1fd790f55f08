/*
 * Answers property reads and keeps the backend's tables in step with the PipeWire graph. Events
 * from the connection enter through graphChanged, which refreshes the process objects, reports a
 * changed default output and then relinks each tap. Reads enter through propertyData, which moves
 * to the main thread and picks the handler by the table that knows the object ID. Process, device
 * and tap IDs come from one rising counter, so an ID found in one table cannot mean something else
 * in another.
 */
#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include "platform/coreaudio/pipewire/Session.h"
#include "platform/workspace/Workspace.h"

#include <algorithm>

namespace platform::coreaudio::pipewire {
namespace {

constexpr AudioObjectPropertyAddress kDefaultOutputAddress { kAudioHardwarePropertyDefaultOutputDevice,
    kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };

UInt32 flag(bool value)
{
    return value ? 1u : 0u;
}

} // namespace

// The process table draws its IDs from allocateID, so they never collide with those of devices or
// taps. If the two seconds pass without a ready session, construction still completes, and
// graphChanged fills the tables once the server answers.
PipeWireBackend::PipeWireBackend()
    : m_processes([this] { return allocateID(); })
    , m_connection(std::make_unique<Connection>([this] { graphChanged(); }))
{
    // The first reads (a `--list` right after start-up) find the table filled. The one wait on the
    // server, bounded, before anything else runs.
    m_connection->waitFor([this] { return m_connection->readySession() != nullptr; }, std::chrono::seconds(2));
}

PipeWireBackend::~PipeWireBackend()
{
    // Our links and nodes go with the connection; the server removes them before we leave.
    m_connection->flush();
    // Dropped here explicitly, while the tables that graphChanged works on still exist.
    m_connection.reset();
}

OSStatus PipeWireBackend::propertyData(
    AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& value)
{
    return onMainThread([&] {
        if (object == kAudioObjectSystemObject)
            return systemProperty(address.mSelector, value);
        if (auto* process = m_processes.find(object))
            return processProperty(*process, address.mSelector, value);
        if (m_taps.count(object) != 0)
            return address.mSelector == kAudioTapPropertyFormat ? tapFormat(value) : kAudioHardwareUnknownPropertyError;
        // This table is keyed by node name because the graph is searched by name, so finding a
        // device by its ID takes a walk. Aggregate devices are not in it and end as a bad object.
        for (const auto& [name, id] : m_devices) {
            if (id == object)
                return deviceProperty(name, address.mSelector, value);
        }
        return kAudioHardwareBadObjectError;
    });
}

OSStatus PipeWireBackend::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    DispatchQueue queue, AudioObjectPropertyListenerBlock listener)
{
    return m_listeners.add(object, address, std::move(queue), std::move(listener));
}

OSStatus PipeWireBackend::removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener)
{
    return m_listeners.remove(object, address, queue, listener);
}

// The order matters: a change of server empties the process table before the new graph is read
// into it, and the links come last because takesIn looks up processes by pid in the refreshed
// table.
void PipeWireBackend::graphChanged()
{
    if (m_generation != m_connection->generation() || !m_connection->session()) {
        // A new server (or none): every process object and every pin of the old one is gone.
        m_generation = m_connection->generation();
        m_processes.clear();
    }
    const auto* session = m_connection->session();
    // Stored on the main thread so that serverAccess can read it from any thread without asking
    // the session.
    m_serverAccess = session ? session->access() : AudioServerAccess::NoServer;
    m_processes.update(m_connection->graph());
    const AudioObjectID output = defaultOutputDevice();
    // Compared by object ID, so listeners hear only real changes, including the first sink found
    // (0 to its ID) and the loss of the default sink (back to kAudioObjectUnknown, which is 0).
    if (output != m_defaultOutput) {
        m_defaultOutput = output;
        m_listeners.notify(kAudioObjectSystemObject, kDefaultOutputAddress);
    }
    for (auto& [id, tap] : m_taps)
        linkStreams(id, tap);
}

AudioObjectID PipeWireBackend::defaultOutputDevice()
{
    const auto* sink = m_connection->graph().defaultSink();
    return sink ? deviceID(sink->name) : kAudioObjectUnknown;
}

// An ID belongs to the node name for the life of the backend: entries stay when a sink vanishes or
// the server restarts, so a sink that returns under its old name keeps the ID callers may still
// hold.
AudioObjectID PipeWireBackend::deviceID(const std::string& nodeName)
{
    const auto known = m_devices.find(nodeName);
    if (known != m_devices.end())
        return known->second;
    const AudioObjectID id = allocateID();
    m_devices.emplace(nodeName, id);
    return id;
}

OSStatus PipeWireBackend::systemProperty(AudioObjectPropertySelector selector, PropertyValue& value)
{
    if (selector == kAudioHardwarePropertyProcessObjectList) {
        std::vector<AudioObjectID> ids;
        ids.reserve(m_processes.entries().size());
        for (const auto& entry : m_processes.entries())
            ids.push_back(entry.objectID);
        value = std::move(ids);
        return kAudioHardwareNoError;
    }
    if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
        // The explicit UInt32 fixes which type the value holds; the pid below is likewise stored
        // as SInt32.
        value = UInt32 { defaultOutputDevice() };
        return kAudioHardwareNoError;
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus PipeWireBackend::processProperty(
    ProcessObjects::Entry& process, AudioObjectPropertySelector selector, PropertyValue& value)
{
    switch (selector) {
    case kAudioProcessPropertyPID:
        value = SInt32 { process.owner.pid };
        return kAudioHardwareNoError;
    case kAudioProcessPropertyBundleID:
        value = bundleID(process);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyIsRunningOutput:
        value = flag(process.owner.runningOutput);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyIsRunningInput:
        value = flag(process.owner.runningInput);
        return kAudioHardwareNoError;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

// Looked up on first use and kept in the entry. The outer optional says whether the lookup was
// done, the inner one whether an ID was found, so a process without a bundle ID is not looked up
// again either. The returned reference points into the entry and must not outlive it.
const std::optional<std::string>& PipeWireBackend::bundleID(ProcessObjects::Entry& process)
{
    if (!process.bundleID) {
        const auto application = platform::workspace::shared().runningApplication(process.owner.pid);
        process.bundleID = application ? application->bundleIdentifier : std::nullopt;
    }
    return *process.bundleID;
}

OSStatus PipeWireBackend::deviceProperty(
    const std::string& nodeName, AudioObjectPropertySelector selector, PropertyValue& value)
{
    // The ID outlives the sink, so a device known by ID may be absent from the graph; it then
    // reads as a bad object.
    const auto* sink = m_connection->graph().sinkNamed(nodeName);
    if (!sink)
        return kAudioHardwareBadObjectError;
    if (selector == kAudioObjectPropertyName) {
        value = std::optional<std::string>(sink->description);
        return kAudioHardwareNoError;
    }
    if (selector == kAudioDevicePropertyDeviceUID) {
        value = std::optional<std::string>(sink->name);
        return kAudioHardwareNoError;
    }
    return kAudioHardwareUnknownPropertyError;
}

// Describes interleaved 32-bit float PCM: a packet is a single frame, so both sizes are the
// channel count times 4 bytes, for example 8 bytes for two channels. Without a session the rate
// falls back to the default, so the format can be read at any time.
OSStatus PipeWireBackend::tapFormat(PropertyValue& value)
{
    constexpr UInt32 bytesPerFrame = TapNode::kChannels * sizeof(float);
    AudioStreamBasicDescription format;
    const auto* session = m_connection->session();
    format.mSampleRate = session ? session->clockRate() : Session::kDefaultClockRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = bytesPerFrame;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytesPerFrame;
    format.mChannelsPerFrame = TapNode::kChannels;
    format.mBitsPerChannel = 8 * sizeof(float);
    value = format;
    return kAudioHardwareNoError;
}

} // namespace platform::coreaudio::pipewire
