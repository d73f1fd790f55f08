#pragma once

#include "platform/coreaudio/Backend.h"
#include "platform/coreaudio/ListenerRegistry.h"

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::coreaudio {

// An audio system scripted by a test: process objects and any other property, a failure for any
// call, the tap format, a default output device with a change listener, and I/O cycles that the
// test runs with buffers of its choosing. It records the tap and aggregate descriptions it was
// given and every object it created, started, stopped and destroyed, in order.
class FakeBackend final : public Backend {
public:
    enum class Call {
        GetPropertyDataSize,
        GetPropertyData,
        AddPropertyListener,
        RemovePropertyListener,
        CreateProcessTap,
        DestroyProcessTap,
        SetTapDescription,
        CreateAggregateDevice,
        DestroyAggregateDevice,
        CreateIOProcID,
        DeviceStart,
        DeviceStop,
        DestroyIOProcID,
    };

    struct Process {
        AudioObjectID objectID = 0;
        pid_t pid = -1;
        std::optional<std::string> bundleID;
        bool runningOutput = false;
        bool runningInput = false;
    };

    // Objects the backend creates are numbered from here on.
    static constexpr AudioObjectID kFirstCreatedObject = 100;

    FakeBackend();

    // --- scripting
    // Appends the process to the system's process list and gives it its four properties.
    void addProcess(const Process& process);
    void setProperty(AudioObjectID object, AudioObjectPropertySelector selector, PropertyValue value);
    void removeProperty(AudioObjectID object, AudioObjectPropertySelector selector);
    // Reads of the property's data fail with the status (its size query still answers).
    void failProperty(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status);
    void failPropertySize(AudioObjectID object, AudioObjectPropertySelector selector, OSStatus status);
    // The size query answers this size whatever the data is.
    void setPropertySize(AudioObjectID object, AudioObjectPropertySelector selector, UInt32 size);
    // The next `times` calls fail with the status, then calls succeed again; a negative count
    // fails every call from now on, a status of 0 stops failing.
    void failCall(Call call, OSStatus status, int times = -1);
    // The channel count in the format of every tap; a failure status makes its read fail.
    void setTapChannels(UInt32 channels);
    void failTapFormat(OSStatus status);
    // Makes the device the default output device, with its name and UID.
    void setDefaultOutputDevice(AudioObjectID device, const std::string& name, const std::string& uid);
    // Tells the listeners of the system object's default output device that it changed.
    void fireDefaultOutputDeviceChanged();
    // What serverAccess() answers; NoServer until set.
    void setServerAccess(AudioServerAccess access);

    // --- observing
    std::vector<CATapDescription> tapDescriptions() const;
    std::vector<CFDictionary> aggregateDescriptions() const;
    // "create tap 100", "create aggregate 101", "create ioproc 1", "start ioproc 1", "stop ioproc 1",
    // "describe tap 100", "destroy ioproc 1", "destroy aggregate 101", "destroy tap 100": each
    // successful call, in order. A new description of a tap is recorded with the others.
    std::vector<std::string> events() const;
    void clearEvents();
    int callCount(Call call) const;
    // Taps, aggregate devices and IOProcs created and not yet destroyed.
    std::size_t liveObjects() const;
    std::size_t listenerCount() const;

    // --- I/O
    // One I/O cycle of the device: calls the block of every started IOProc of the device, on the
    // calling thread, with these buffers. Returns how many blocks ran.
    int runIOCycle(AudioObjectID device, const AudioBufferList& input, AudioBufferList& output);

    // --- Backend
    OSStatus propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size) override;
    OSStatus propertyData(
        AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue queue,
        AudioObjectPropertyListenerBlock listener) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener) override;
    OSStatus createProcessTap(const CATapDescription& description, AudioObjectID& tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus setTapDescription(AudioObjectID tap, const CATapDescription& description) override;
    OSStatus createAggregateDevice(const CFDictionary& description, AudioObjectID& device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcID(
        AudioObjectID device, DispatchQueue queue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID) override;
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) override;
    AudioServerAccess serverAccess() const override;

private:
    using Key = std::pair<AudioObjectID, AudioObjectPropertySelector>;

    struct IOProc {
        AudioObjectID device = 0;
        AudioDeviceIOBlock block;
        bool running = false;
    };

    struct Failure {
        OSStatus status = 0;
        int remaining = 0; // negative: without end
    };

    // Counts the call and answers the failure scripted for it, if any. Called with the lock held.
    OSStatus enter(Call call);
    OSStatus lookUp(AudioObjectID object, AudioObjectPropertySelector selector, PropertyValue& value) const;
    IOProc* findIOProc(AudioObjectID device, AudioDeviceIOProcID procID);
    AudioObjectID addObject(std::vector<AudioObjectID>& objects, const std::string& kind);
    bool removeObject(std::vector<AudioObjectID>& objects, const std::string& kind, AudioObjectID object);

    mutable std::mutex m_mutex;
    std::map<Key, PropertyValue> m_properties;
    std::map<Key, OSStatus> m_failedReads;
    std::map<Key, OSStatus> m_failedSizes;
    std::map<Key, UInt32> m_sizes;
    std::map<Call, Failure> m_failures;
    std::map<Call, int> m_calls;
    UInt32 m_tapChannels = 2;
    OSStatus m_tapFormatStatus = kAudioHardwareNoError;
    std::vector<AudioObjectID> m_taps;
    std::vector<AudioObjectID> m_aggregates;
    std::map<AudioDeviceIOProcID, IOProc> m_ioProcs;
    AudioObjectID m_nextObject = kFirstCreatedObject;
    AudioDeviceIOProcID m_nextIOProc = 1;
    std::vector<CATapDescription> m_tapDescriptions;
    std::vector<CFDictionary> m_aggregateDescriptions;
    std::vector<std::string> m_events;
    ListenerRegistry m_listeners;
    AudioServerAccess m_serverAccess = AudioServerAccess::NoServer;
};

} // namespace platform::coreaudio
