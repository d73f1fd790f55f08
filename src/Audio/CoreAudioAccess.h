#pragma once

#include "Audio/CAError.h"
#include "platform/coreaudio/CoreAudio.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using AudioObjectID = platform::coreaudio::AudioObjectID;
using OSStatus = platform::coreaudio::OSStatus;

// Property reads on audio objects. Reads never fail loudly: an unreadable value is nothing, an
// empty list or false. Every read uses the main element and, unless one is given, the global scope.
namespace CoreAudioAccess {

// Reads a fixed-size property into `value`; true when the read reported no error.
template <typename T>
bool readValue(AudioObjectID object, platform::coreaudio::AudioObjectPropertySelector selector, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    namespace ca = platform::coreaudio;
    const ca::AudioObjectPropertyAddress address { selector, ca::kAudioObjectPropertyScopeGlobal,
        ca::kAudioObjectPropertyElementMain };
    ca::UInt32 size = sizeof(T);
    return ca::AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value) == ca::kAudioHardwareNoError;
}

// A CFString property as text; nothing when the read fails or the string is null.
std::optional<std::string> readString(AudioObjectID object, platform::coreaudio::AudioObjectPropertySelector selector);

// An array property, in the order the audio system gives it; empty when either the size query or
// the read fails, or less than one element comes back.
template <typename Element>
std::vector<Element> readArray(AudioObjectID object, platform::coreaudio::AudioObjectPropertySelector selector,
    platform::coreaudio::AudioObjectPropertyScope scope = platform::coreaudio::kAudioObjectPropertyScopeGlobal)
{
    static_assert(std::is_trivially_copyable_v<Element>);
    namespace ca = platform::coreaudio;
    const ca::AudioObjectPropertyAddress address { selector, scope, ca::kAudioObjectPropertyElementMain };
    ca::UInt32 size = 0;
    if (ca::AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != ca::kAudioHardwareNoError
        || size == 0)
        return {};
    // the read is offered only the whole elements the buffer holds, so it can never write past it
    std::vector<Element> buffer(size / sizeof(Element));
    size = static_cast<ca::UInt32>(buffer.size() * sizeof(Element));
    if (buffer.empty()
        || ca::AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, buffer.data())
            != ca::kAudioHardwareNoError
        || size < sizeof(Element))
        return {};
    buffer.resize(size / sizeof(Element));
    return buffer;
}

} // namespace CoreAudioAccess

// The system's default output device; 0 when it cannot be read (no output device).
AudioObjectID defaultOutputDevice();
