/*
 * Implements the two non-template reads: a string property as an optional, and the default output
 * device through readValue, with failure turned into nothing or 0.
 */
#include "Audio/CoreAudioAccess.h"

namespace ca = platform::coreaudio;

std::optional<std::string> CoreAudioAccess::readString(AudioObjectID object, ca::AudioObjectPropertySelector selector)
{
    const ca::AudioObjectPropertyAddress address { selector, ca::kAudioObjectPropertyScopeGlobal,
        ca::kAudioObjectPropertyElementMain };
    ca::CFStringRef string = nullptr;
    ca::UInt32 size = sizeof(ca::CFStringRef);
    const OSStatus status = ca::AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &string);
    // Takes ownership before the status is looked at, so both returns below go through the owner.
    const ca::ScopedCFString owned(string);
    if (status != ca::kAudioHardwareNoError || !owned)
        return std::nullopt;
    return owned.str();
}

AudioObjectID defaultOutputDevice()
{
    AudioObjectID device = 0;
    if (!CoreAudioAccess::readValue(
            ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyDefaultOutputDevice, device))
        return 0;
    return device;
}
