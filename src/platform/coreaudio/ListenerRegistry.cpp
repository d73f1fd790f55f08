/*
 * Keeps a backend's property listeners in one list and turns each notified change into one
 * asynchronous delivery per matching entry. A mutex guards the list, so adding, removing and
 * notifying may come from different threads.
 */
#include "platform/coreaudio/ListenerRegistry.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Queue.h"

#include <algorithm>

namespace platform::coreaudio {

AudioObjectPropertyListenerBlock makeListenerBlock(
    std::function<void(UInt32 numberAddresses, const AudioObjectPropertyAddress* addresses)> body)
{
    return std::make_shared<const std::function<void(UInt32, const AudioObjectPropertyAddress*)>>(std::move(body));
}

OSStatus ListenerRegistry::add(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue queue,
    AudioObjectPropertyListenerBlock listener)
{
    // The second test catches a pointer to an empty function, which would throw when called at
    // delivery.
    if (!listener || !*listener)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard lock(m_mutex);
    // Duplicates are kept: a listener added twice is told twice, and each removal takes out one
    // entry.
    m_entries.push_back({ object, address, std::move(queue), std::move(listener) });
    return kAudioHardwareNoError;
}

OSStatus ListenerRegistry::remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
    const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        // Queue and listener are compared as pointers, so an equal-looking listener made by
        // another makeListenerBlock call does not match.
        return entry.object == object && entry.address == address && entry.queue == queue && entry.listener == listener;
    });
    if (it == m_entries.end())
        return kAudioHardwareIllegalOperationError;
    m_entries.erase(it);
    return kAudioHardwareNoError;
}

void ListenerRegistry::notify(AudioObjectID object, const AudioObjectPropertyAddress& address) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.object != object || entry.address != address)
            continue;
        // The delivery holds its own listener reference and address copy, since it may run after
        // the entry and the caller's address are gone. Removing a listener therefore does not
        // withdraw deliveries already queued.
        auto deliver = [listener = entry.listener, address] { (*listener)(1, &address); };
        if (entry.queue)
            entry.queue->async(std::move(deliver));
        else
            platform::dispatch::MainQueue::async(std::move(deliver));
    }
}

std::size_t ListenerRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace platform::coreaudio
