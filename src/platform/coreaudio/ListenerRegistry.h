#pragma once

#include "platform/coreaudio/CoreAudioTypes.h"

#include <mutex>
#include <vector>

namespace platform::coreaudio {

// The property listeners of a backend, and their delivery on the queues they asked for.
class ListenerRegistry {
public:
    OSStatus add(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue queue,
        AudioObjectPropertyListenerBlock listener);
    // Fails with kAudioHardwareIllegalOperationError when that listener was not registered.
    OSStatus remove(AudioObjectID object, const AudioObjectPropertyAddress& address, const DispatchQueue& queue,
        const AudioObjectPropertyListenerBlock& listener);

    // Tells every listener of the property that it changed, each on its own queue; returns at once.
    void notify(AudioObjectID object, const AudioObjectPropertyAddress& address) const;

    std::size_t size() const;

private:
    struct Entry {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        DispatchQueue queue;
        AudioObjectPropertyListenerBlock listener;
    };

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace platform::coreaudio
