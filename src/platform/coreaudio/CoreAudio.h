#pragma once

#include "platform/coreaudio/Backend.h"
#include "platform/coreaudio/CATapDescription.h"
#include "platform/coreaudio/CFDictionary.h"
#include "platform/coreaudio/CFString.h"
#include "platform/coreaudio/CoreAudioTypes.h"

// The calls of the audio hardware layer, each forwarded to the installed backend. Output arguments
// are written only when the call succeeds; a null pointer where one is needed, or no backend,
// fails the call.
namespace platform::coreaudio {

// The qualifier is accepted for the call's shape; no property the program reads takes one.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize);

// Writes at most *ioDataSize bytes and sets *ioDataSize to the bytes written. A value of fixed size
// (a number, a string reference, a stream format) needs room for all of it; a list is cut to the
// whole elements that fit. A CFString comes out as a CFStringRef the caller must release.
OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize, void* outData);

// Sets a property's value. The one property the program sets is a tap's description, whose data is a
// pointer to a CATapDescription (the reference the platform passes); any other property is refused.
OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize, const void* inData);

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener);
OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
    DispatchQueue inDispatchQueue, AudioObjectPropertyListenerBlock inListener);

OSStatus AudioHardwareCreateProcessTap(const CATapDescription* inDescription, AudioObjectID* outTapID);
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID);

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID);
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID);

OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* outIOProcID, AudioObjectID inDevice,
    DispatchQueue inDispatchQueue, AudioDeviceIOBlock inIOBlock);
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);

} // namespace platform::coreaudio
