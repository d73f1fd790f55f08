/*
 * Checks the pointer arguments of the C-style calls, then forwards each call to whichever backend
 * is installed at that moment. Calls that create or measure something go through produce, which
 * withholds the output on failure; the others use onBackend directly. A property read takes one
 * more step: the backend answers with a PropertyValue, which writeValue lays out as raw bytes in
 * the caller's buffer. encodedSize follows the same layout rules, so it gives the room that
 * writeValue needs for the whole value.
 */
#include "platform/coreaudio/CoreAudio.h"

#include <cstring>
#include <type_traits>

namespace platform::coreaudio {
namespace {

// No backend until the program or a test installs one.
using Seam = Installation<std::shared_ptr<Backend>>;

// Runs the call on the installed backend, or fails it when there is none.
template <typename Call> OSStatus onBackend(Call&& call)
{
    // The local shared pointer keeps the backend alive until the call returns, even if another one
    // is installed meanwhile.
    const auto backend = Seam::current();
    return backend ? call(*backend) : kAudioHardwareNotRunningError;
}

// Runs a call that produces one value and hands the value out only when the call succeeds.
template <typename Out, typename Call> OSStatus produce(Out* out, Call&& call)
{
    return onBackend([&](Backend& backend) {
        // The backend fills a local value, so one that fails after a partial write leaves the
        // caller's output as it was.
        Out value {};
        const OSStatus status = call(backend, value);
        if (status == kAudioHardwareNoError)
            *out = value;
        return status;
    });
}

template <typename T> OSStatus writeFixed(const T& value, UInt32* ioDataSize, void* outData)
{
    // A value that does not fit is refused whole, with buffer and size untouched: a stream format
    // takes 40 bytes, so room for 39 fails.
    if (*ioDataSize < sizeof(T))
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return kAudioHardwareNoError;
}

template <typename Element> OSStatus writeList(const std::vector<Element>& list, UInt32* ioDataSize, void* outData)
{
    // The division drops a partial element: with three object ids and a 10-byte buffer, 10 / 4
    // gives 2 ids, and the size becomes 8. A cut list still counts as success.
    const std::size_t count = std::min<std::size_t>(list.size(), *ioDataSize / sizeof(Element));
    // With nothing to copy, either pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (count > 0)
        std::memcpy(outData, list.data(), count * sizeof(Element));
    *ioDataSize = static_cast<UInt32>(count * sizeof(Element));
    return kAudioHardwareNoError;
}

OSStatus writeValue(const PropertyValue& value, UInt32* ioDataSize, void* outData)
{
    return std::visit(
        [&](const auto& item) -> OSStatus {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, std::optional<std::string>>) {
                // The room is checked before the string is created. writeFixed would refuse a
                // short buffer too, but by then the new string would have no owner and would leak.
                if (*ioDataSize < sizeof(CFStringRef))
                    return kAudioHardwareBadPropertySizeError;
                // A missing string is written as a null reference and succeeds; an empty string
                // still yields an object to release.
                return writeFixed(item ? CFStringCreateWithUTF8(*item) : CFStringRef {}, ioDataSize, outData);
            } else if constexpr (std::is_same_v<Item,
                                     std::vector<AudioObjectID>> || std::is_same_v<Item, std::vector<std::byte>>) {
                return writeList(item, ioDataSize, outData);
            } else {
                return writeFixed(item, ioDataSize, outData);
            }
        },
        value);
}

} // namespace

UInt32 encodedSize(const PropertyValue& value)
{
    return std::visit(
        [](const auto& item) -> UInt32 {
            using Item = std::decay_t<decltype(item)>;
            // A string counts as its 8-byte reference whatever its length, while lists count their
            // elements: three object ids take 12 bytes.
            if constexpr (std::is_same_v<Item, std::optional<std::string>>)
                return sizeof(CFStringRef);
            else if constexpr (std::is_same_v<Item,
                                   std::vector<AudioObjectID>> || std::is_same_v<Item, std::vector<std::byte>>)
                return static_cast<UInt32>(item.size() * sizeof(typename Item::value_type));
            else
                return sizeof(Item);
        },
        value);
}

OSStatus Backend::propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32& size)
{
    PropertyValue value;
    // Fetches the whole value just to measure it. A list may change before the caller reads it, so
    // the size is a guide for the buffer, and the read reports what was really written.
    const OSStatus status = propertyData(object, address, value);
    if (status == kAudioHardwareNoError)
        size = encodedSize(value);
    return status;
}

std::shared_ptr<Backend> installBackend(std::shared_ptr<Backend> backend)
{
    return Seam::install(std::move(backend));
}

std::shared_ptr<Backend> installedBackend()
{
    return Seam::current();
}

OSStatus AudioObjectGetPropertyDataSize(
    AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress, UInt32, const void*, UInt32* outDataSize)
{
    if (!inAddress || !outDataSize)
        return kAudioHardwareIllegalOperationError;
    return produce(outDataSize,
        [&](Backend& backend, UInt32& size) { return backend.propertyDataSize(inObjectID, *inAddress, size); });
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress, UInt32,
    const void*, UInt32* ioDataSize, void* outData)
{
    // A null buffer is accepted with a size of zero: a list then succeeds with zero bytes, while a
    // fixed-size value fails with the size error.
    if (!inAddress || !ioDataSize || (!outData && *ioDataSize > 0))
        return kAudioHardwareIllegalOperationError;
    return onBackend([&](Backend& backend) {
        PropertyValue value;
        const OSStatus status = backend.propertyData(inObjectID, *inAddress, value);
        return status == kAudioHardwareNoError ? writeValue(value, ioDataSize, outData) : status;
    });
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress, UInt32,
    const void*, UInt32 inDataSize, const void* inData)
{
    if (!inAddress || !inData)
        return kAudioHardwareIllegalOperationError;
    // The selector is tested before the size, so another property is reported as unknown whatever
    // data comes with it.
    if (inAddress->mSelector != kAudioTapPropertyDescription)
        return kAudioHardwareUnknownPropertyError;
    if (inDataSize != sizeof(const CATapDescription*))
        return kAudioHardwareBadPropertySizeError;
    // inData points at a pointer to the description, not at the description itself, so the pointer
    // is copied out first and then tested for null.
    const CATapDescription* description = nullptr;
    std::memcpy(&description, inData, sizeof description);
    if (!description)
        return kAudioHardwareIllegalOperationError;
    // The description is passed on by reference, so the caller must keep it alive until this call
    // returns.
    return onBackend([&](Backend& backend) { return backend.setTapDescription(inObjectID, *description); });
}

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener)
{
    // Only the pointer is tested here; ListenerRegistry::add also refuses a pointer to an empty
    // function.
    if (!inAddress || !inListener)
        return kAudioHardwareIllegalOperationError;
    return onBackend([&](Backend& backend) {
        // Moving out of the captured parameters is sound because onBackend runs the lambda at most
        // once.
        return backend.addPropertyListener(inObjectID, *inAddress, std::move(inDispatchQueue), std::move(inListener));
    });
}

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener)
{
    if (!inAddress || !inListener)
        return kAudioHardwareIllegalOperationError;
    return onBackend([&](Backend& backend) {
        return backend.removePropertyListener(inObjectID, *inAddress, inDispatchQueue, inListener);
    });
}

OSStatus AudioHardwareCreateProcessTap(const CATapDescription* inDescription, AudioObjectID* outTapID)
{
    if (!inDescription || !outTapID)
        return kAudioHardwareIllegalOperationError;
    // On failure the caller's id keeps its earlier value, so the status must be checked before the
    // id is used.
    return produce(
        outTapID, [&](Backend& backend, AudioObjectID& tap) { return backend.createProcessTap(*inDescription, tap); });
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID)
{
    return onBackend([&](Backend& backend) { return backend.destroyProcessTap(inTapID); });
}

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID)
{
    if (!inDescription || !outDeviceID)
        return kAudioHardwareIllegalOperationError;
    return produce(outDeviceID,
        [&](Backend& backend, AudioObjectID& device) { return backend.createAggregateDevice(*inDescription, device); });
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID)
{
    return onBackend([&](Backend& backend) { return backend.destroyAggregateDevice(inDeviceID); });
}

OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* outIOProcID, AudioObjectID inDevice,
    DispatchQueue inDispatchQueue, AudioDeviceIOBlock inIOBlock)
{
    // A default-constructed block has no call pointer and tests false, so it is refused before it
    // can reach an audio thread.
    if (!outIOProcID || !inIOBlock)
        return kAudioHardwareIllegalOperationError;
    return produce(outIOProcID, [&](Backend& backend, AudioDeviceIOProcID& procID) {
        return backend.createIOProcID(inDevice, std::move(inDispatchQueue), std::move(inIOBlock), procID);
    });
}

OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID)
{
    return onBackend([&](Backend& backend) { return backend.start(inDevice, inProcID); });
}

OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID)
{
    return onBackend([&](Backend& backend) { return backend.stop(inDevice, inProcID); });
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID)
{
    return onBackend([&](Backend& backend) { return backend.destroyIOProcID(inDevice, inIOProcID); });
}

} // namespace platform::coreaudio
