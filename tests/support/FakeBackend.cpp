/*
 * Plays the audio server in memory: properties sit in a map keyed by object and selector, while
 * taps, aggregate devices and IO procs are tracked as they are created and destroyed. The calls
 * that return a status pass through enter first, which counts them and may answer with a scripted
 * failure before anything else happens. Successful changes, and some failed ones, are logged as
 * text events whose order a test can compare. No audio flows by itself: runIOCycle runs the
 * started blocks, and fireDefaultOutputDeviceChanged notifies the listeners. One mutex guards the
 * state, except for the listeners, which are used outside it.
 */
#include "support/FakeBackend.h"

#include <algorithm>

namespace platform::coreaudio {
namespace {

UInt32 flag(bool value)
{
    return value ? 1 : 0;
}

} // namespace

FakeBackend::FakeBackend()
{
    // The list exists from the start, so reading it without any process gives an empty list
    // instead of an unknown property error.
    m_properties[{ kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList }] = std::vector<AudioObjectID> {};
}

void FakeBackend::addProcess(const Process& process)
{
    std::lock_guard lock(m_mutex);
    auto& list = m_properties[{ kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList }];
    // A test may have removed the list or replaced it with a value of another type; a new list
    // with just this process then takes its place.
    if (auto* objects = std::get_if<std::vector<AudioObjectID>>(&list))
        objects->push_back(process.objectID);
    else
        list = std::vector<AudioObjectID> { process.objectID };
    m_properties[{ process.objectID, kAudioProcessPropertyPID }] = SInt32 { process.pid };
    m_properties[{ process.objectID, kAudioProcessPropertyBundleID }] = process.bundleID;
    m_properties[{ process.objectID, kAudioProcessPropertyIsRunningOutput }] = flag(process.runningOutput);
    m_properties[{ process.objectID, kAudioProcessPropertyIsRunningInput }] = flag(process.runningInput);
}

// Stores the value silently: listeners hear nothing of it.
void FakeBackend::setProperty(AudioObjectID object, AudioObjectPropertySelector selector, PropertyValue value)
{
    std::lock_guard lock(m_mutex);
    m_properties[{ object, selector }] = std::move(value);
}

void FakeBackend::removeProperty(AudioObjectID object, AudioObjectPropertySelector selector)
{
    std::lock_guard lock(m_mutex);
    m_properties.erase({ object, selector });
}

// Affects only reading the value; asking for its size still succeeds unless failPropertySize is
// scripted too. The failure stays until it is scripted anew, and removeProperty does not lift it.
void FakeBackend::failProperty(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status)
{
    std::lock_guard lock(m_mutex);
    m_failedReads[{ object, selector }] = status;
}

void FakeBackend::failPropertySize(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status)
{
    std::lock_guard lock(m_mutex);
    m_failedSizes[{ object, selector }] = status;
}

// Overrides the size without touching the value, so a test can make the two disagree, as when a
// property changes between the two calls.
void FakeBackend::setPropertySize(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 size)
{
    std::lock_guard lock(m_mutex);
    m_sizes[{ object, selector }] = size;
}

void FakeBackend::failCall(Call call, OSStatus status, int times)
{
    std::lock_guard lock(m_mutex);
    // With times 2 the next two calls fail and the third succeeds; a negative number never runs
    // out, and 0 fails none. A new script for the same call replaces the old one.
    m_failures[call] = Failure { status, times };
}

void FakeBackend::setTapChannels(UInt32 channels)
{
    // Read when a format is asked for, so it changes the answer for existing taps as well.
    std::lock_guard lock(m_mutex);
    m_tapChannels = channels;
}

void FakeBackend::failTapFormat(OSStatus status)
{
    std::lock_guard lock(m_mutex);
    m_tapFormatStatus = status;
}

// Sets the three properties under one lock, so no reader sees the new device without its name and
// uid. Listeners are told only by fireDefaultOutputDeviceChanged.
void FakeBackend::setDefaultOutputDevice(AudioObjectID device, const std::string& name, const std::string& uid)
{
    std::lock_guard lock(m_mutex);
    m_properties[{ kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice }] = UInt32 { device };
    m_properties[{ device, kAudioObjectPropertyName }] = std::optional(name);
    m_properties[{ device, kAudioDevicePropertyDeviceUID }] = std::optional(uid);
}

void FakeBackend::fireDefaultOutputDeviceChanged()
{
    // Runs without m_mutex held, so a listener may read properties back from this backend.
    m_listeners.notify(kAudioObjectSystemObject, { kAudioHardwarePropertyDefaultOutputDevice });
}

void FakeBackend::setServerAccess(AudioServerAccess access)
{
    std::lock_guard lock(m_mutex);
    m_serverAccess = access;
}

std::vector<CATapDescription> FakeBackend::tapDescriptions() const
{
    std::lock_guard lock(m_mutex);
    return m_tapDescriptions;
}

std::vector<CFDictionary> FakeBackend::aggregateDescriptions() const
{
    std::lock_guard lock(m_mutex);
    return m_aggregateDescriptions;
}

std::vector<std::string> FakeBackend::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void FakeBackend::clearEvents()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

// Failed calls count too, since enter counts before it looks for a failure.
int FakeBackend::callCount(Call call) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_calls.find(call);
    return it == m_calls.end() ? 0 : it->second;
}

// Zero once everything created has been destroyed. Destroying an aggregate does not remove its IO
// procs, so one left behind still shows here.
std::size_t FakeBackend::liveObjects() const
{
    std::lock_guard lock(m_mutex);
    return m_taps.size() + m_aggregates.size() + m_ioProcs.size();
}

std::size_t FakeBackend::listenerCount() const
{
    return m_listeners.size();
}

// The blocks are copied under the lock and run after its release, so a block may call back into
// the backend. One that is stopped in between still runs in this cycle. They share the same output
// buffers and run in turn on the calling thread.
int FakeBackend::runIOCycle(AudioObjectID device, const AudioBufferList& input, AudioBufferList& output)
{
    std::vector<AudioDeviceIOBlock> blocks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, proc] : m_ioProcs) {
            if (proc.device == device && proc.running)
                blocks.push_back(proc.block);
        }
    }
    const AudioTimeStamp now;
    for (const auto& block : blocks)
        block(&now, &input, &now, &output, &now);
    return static_cast<int>(blocks.size());
}

// The caller must hold m_mutex. Callers return at once on a failure, so a scripted one leaves no
// event and changes no object.
OSStatus FakeBackend::enter(Call call)
{
    ++m_calls[call];
    const auto it = m_failures.find(call);
    if (it == m_failures.end() || it->second.status == kAudioHardwareNoError || it->second.remaining == 0)
        return kAudioHardwareNoError;
    // Only positive counts go down: a negative one stays as it is and keeps failing.
    if (it->second.remaining > 0)
        --it->second.remaining;
    return it->second.status;
}

// The caller must hold m_mutex. The format of a live tap is computed and goes before any stored
// property; on failure the value is left untouched.
OSStatus FakeBackend::lookUp(AudioObjectID object, AudioObjectPropertySelector selector, PropertyValue& value) const
{
    if (selector == kAudioTapPropertyFormat && std::count(m_taps.begin(), m_taps.end(), object) > 0) {
        if (m_tapFormatStatus != kAudioHardwareNoError)
            return m_tapFormatStatus;
        // Samples are 32-bit floats, 4 bytes per channel, so two channels make 8 bytes per frame,
        // and a packet holds one frame.
        const UInt32 bytesPerFrame = 4 * m_tapChannels;
        value = AudioStreamBasicDescription { 48000, kAudioFormatLinearPCM,
            kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, bytesPerFrame, 1, bytesPerFrame, m_tapChannels, 32, 0 };
        return kAudioHardwareNoError;
    }
    const auto it = m_properties.find({ object, selector });
    if (it == m_properties.end())
        return kAudioHardwareUnknownPropertyError;
    value = it->second;
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::GetPropertyDataSize))
        return status;
    // Scope and element of the address are ignored, so two addresses that differ only in those
    // reach the same entry. A scripted failure goes before a scripted size, and that before the
    // size of the stored value.
    const Key key { object, address.mSelector };
    if (const auto failed = m_failedSizes.find(key); failed != m_failedSizes.end())
        return failed->second;
    if (const auto scripted = m_sizes.find(key); scripted != m_sizes.end()) {
        size = scripted->second;
        return kAudioHardwareNoError;
    }
    PropertyValue value;
    const OSStatus status = lookUp(object, address.mSelector, value);
    if (status == kAudioHardwareNoError)
        size = encodedSize(value);
    return status;
}

OSStatus FakeBackend::propertyData(
    AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& value)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::GetPropertyData))
        return status;
    if (const auto failed = m_failedReads.find({ object, address.mSelector }); failed != m_failedReads.end())
        return failed->second;
    return lookUp(object, address.mSelector, value);
}

OSStatus FakeBackend::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    DispatchQueue queue, AudioObjectPropertyListenerBlock listener)
{
    {
        std::lock_guard lock(m_mutex);
        if (const OSStatus status = enter(Call::AddPropertyListener))
            return status;
    }
    return m_listeners.add(object, address, std::move(queue), std::move(listener));
}

OSStatus FakeBackend::removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
    const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener)
{
    {
        std::lock_guard lock(m_mutex);
        if (const OSStatus status = enter(Call::RemovePropertyListener))
            return status;
    }
    // After a scripted failure this is not reached: the listener stays registered and
    // listenerCount still includes it.
    return m_listeners.remove(object, address, queue, listener);
}

OSStatus FakeBackend::createProcessTap(const CATapDescription& description, AudioObjectID& tap)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::CreateProcessTap))
        return status;
    tap = addObject(m_taps, "tap");
    // The descriptions are a history: destroying the tap does not remove its entry.
    m_tapDescriptions.push_back(description);
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::destroyProcessTap(AudioObjectID tap)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::DestroyProcessTap))
        return status;
    return removeObject(m_taps, "tap", tap) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus FakeBackend::setTapDescription(AudioObjectID tap, const CATapDescription& description)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::SetTapDescription))
        return status;
    if (std::find(m_taps.begin(), m_taps.end(), tap) == m_taps.end())
        return kAudioHardwareBadObjectError;
    // Appended rather than replaced, so a tap created and then described once leaves two entries,
    // the latest at the back.
    m_tapDescriptions.push_back(description);
    m_events.push_back("describe tap " + std::to_string(tap));
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::createAggregateDevice(const CFDictionary& description, AudioObjectID& device)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::CreateAggregateDevice))
        return status;
    device = addObject(m_aggregates, "aggregate");
    m_aggregateDescriptions.push_back(description);
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::destroyAggregateDevice(AudioObjectID device)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::DestroyAggregateDevice))
        return status;
    return removeObject(m_aggregates, "aggregate", device) ? kAudioHardwareNoError : kAudioHardwareBadDeviceError;
}

// Taps and aggregates draw from one counter that only goes up, so an id names one object even
// after others are destroyed. The caller must hold m_mutex.
AudioObjectID FakeBackend::addObject(std::vector<AudioObjectID>& objects, const std::string& kind)
{
    const AudioObjectID object = m_nextObject++;
    objects.push_back(object);
    m_events.push_back("create " + kind + " " + std::to_string(object));
    return object;
}

bool FakeBackend::removeObject(std::vector<AudioObjectID>& objects, const std::string& kind, AudioObjectID object)
{
    // recorded even for an unknown object, so that a second destruction shows in the log
    m_events.push_back("destroy " + kind + " " + std::to_string(object));
    const auto it = std::find(objects.begin(), objects.end(), object);
    if (it == objects.end())
        return false;
    objects.erase(it);
    return true;
}

OSStatus FakeBackend::createIOProcID(
    AudioObjectID device, DispatchQueue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::CreateIOProcID))
        return status;
    // Only a live aggregate device accepts an IO proc; a tap's id is refused as a bad device.
    if (std::count(m_aggregates.begin(), m_aggregates.end(), device) == 0)
        return kAudioHardwareBadDeviceError;
    procID = m_nextIOProc++;
    // Starts out stopped: runIOCycle skips it until start is called. The queue is not kept.
    m_ioProcs[procID] = IOProc { device, std::move(block), false };
    m_events.push_back("create ioproc " + std::to_string(procID));
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::start(AudioObjectID device, AudioDeviceIOProcID procID)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::DeviceStart))
        return status;
    IOProc* proc = findIOProc(device, procID);
    if (!proc)
        return kAudioHardwareBadObjectError;
    proc->running = true;
    m_events.push_back("start ioproc " + std::to_string(procID));
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::stop(AudioObjectID device, AudioDeviceIOProcID procID)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::DeviceStop))
        return status;
    // Logged before the lookup, so stopping an unknown proc shows in the events although it fails;
    // start logs only on success.
    m_events.push_back("stop ioproc " + std::to_string(procID));
    IOProc* proc = findIOProc(device, procID);
    if (!proc)
        return kAudioHardwareBadObjectError;
    proc->running = false;
    return kAudioHardwareNoError;
}

OSStatus FakeBackend::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID)
{
    std::lock_guard lock(m_mutex);
    if (const OSStatus status = enter(Call::DestroyIOProcID))
        return status;
    m_events.push_back("destroy ioproc " + std::to_string(procID));
    if (!findIOProc(device, procID))
        return kAudioHardwareBadObjectError;
    // A proc that is still running is removed as well, so whether it was stopped first can be told
    // only from the events.
    m_ioProcs.erase(procID);
    return kAudioHardwareNoError;
}

// Does not pass through enter, so it is neither counted nor open to a scripted failure.
AudioServerAccess FakeBackend::serverAccess() const
{
    std::lock_guard lock(m_mutex);
    return m_serverAccess;
}

// A proc that exists on another device counts as not found. The pointer leads into the map, so it
// is good only under the lock and until the proc is erased.
FakeBackend::IOProc* FakeBackend::findIOProc(AudioObjectID device, AudioDeviceIOProcID procID)
{
    const auto it = m_ioProcs.find(procID);
    return it == m_ioProcs.end() || it->second.device != device ? nullptr : &it->second;
}

} // namespace platform::coreaudio
