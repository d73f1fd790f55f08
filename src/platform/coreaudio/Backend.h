#pragma once

#include "platform/Installed.h"
#include "platform/coreaudio/AudioServerAccess.h"
#include "platform/coreaudio/CATapDescription.h"
#include "platform/coreaudio/CFDictionary.h"
#include "platform/coreaudio/CoreAudioTypes.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::coreaudio {

// The value of a property as a backend answers it; the layer lays it out in the caller's buffer.
using PropertyValue = std::variant<UInt32, // a flag, a count or an object id
    SInt32, // a process id
    std::vector<AudioObjectID>, // a list of objects
    std::optional<std::string>, // a CFString; nothing is a null string
    AudioStreamBasicDescription, // a stream format
    std::vector<std::byte>>; // anything else, byte for byte

// The bytes the value takes in a caller's buffer.
UInt32 encodedSize(const PropertyValue& value);

// The audio system behind the layer's calls. The program installs one at start-up; tests install a
// fake. Every call returns a status (0 = success) and writes its results only on success.
// Backends may be called from any thread; IOProc blocks are called by the backend itself, on the
// thread that runs its audio, with one cycle's input and output buffers together.
class Backend {
public:
    virtual ~Backend() = default;

    // The size of the property's value; by default the size of what propertyData answers.
    virtual OSStatus propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size);
    virtual OSStatus propertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& value)
        = 0;

    // Listeners are told of a change on their queue (the main queue when none is given);
    // ListenerRegistry does the bookkeeping for a backend.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        DispatchQueue queue, AudioObjectPropertyListenerBlock listener)
        = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener)
        = 0;

    virtual OSStatus createProcessTap(const CATapDescription& description, AudioObjectID& tap) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;
    // Gives a standing tap another description (say another list of processes), keeping the tap and
    // every device and IOProc built on it.
    virtual OSStatus setTapDescription(AudioObjectID tap, const CATapDescription& description) = 0;

    virtual OSStatus createAggregateDevice(const CFDictionary& description, AudioObjectID& device) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;

    // The queue names the serial context the block belongs to; a backend with a real-time thread
    // of its own calls the block there, never two cycles of one IOProc at once.
    virtual OSStatus createIOProcID(
        AudioObjectID device, DispatchQueue queue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID)
        = 0;
    virtual OSStatus start(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    // After stop and destroyIOProcID return, the block is not running and is never called again.
    virtual OSStatus stop(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) = 0;

    // Answered from what the backend already knows, without waiting for the server; from any thread.
    virtual AudioServerAccess serverAccess() const { return AudioServerAccess::NoServer; }
};

// Installs the backend that every call of the layer goes to (nullptr: none, every call fails with
// kAudioHardwareNotRunningError) and returns the one installed before.
std::shared_ptr<Backend> installBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> installedBackend();
// The backend in use while it lives; the one before comes back after.
using ScopedBackend = ScopedInstall<&installBackend>;

} // namespace platform::coreaudio
