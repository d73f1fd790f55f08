/*
 * Answers the framework's two functions from what the installed audio backend knows about its
 * server. symbol() hands out a callable by name and both callables end in preflight(): the
 * preflight one on the caller's thread, the request one on the m_requests queue, where only the
 * allowed answer becomes true.
 */
#include "platform/tcc/AudioServerFramework.h"

#include "platform/coreaudio/Backend.h"

namespace platform::tcc {
namespace {

constexpr int kAllowed = 0;
constexpr int kRefused = 1;
constexpr int kNotDecided = 2;

} // namespace

AudioServerFramework::AudioServerFramework()
    : m_requests(std::make_shared<dispatch::Queue>("varnick.tcc"))
{
}

int AudioServerFramework::preflight(std::string_view service)
{
    if (service != kServiceAudioCapture)
        return kNotDecided;
    // the audio backend's own connection already knows our permissions: no second client, no wait
    const auto backend = coreaudio::installedBackend();
    // Having no backend counts as having no server: the answer is not decided, which a request
    // reports as false.
    switch (backend ? backend->serverAccess() : coreaudio::AudioServerAccess::NoServer) {
    case coreaudio::AudioServerAccess::Granted:
        return kAllowed;
    case coreaudio::AudioServerAccess::Refused:
        return kRefused;
    case coreaudio::AudioServerAccess::NoServer:
        break;
    }
    return kNotDecided;
}

std::optional<Symbol> AudioServerFramework::symbol(std::string_view name) const
{
    if (name == "TCCAccessPreflight")
        return Symbol(PreflightFn(
            [](CFStringRef service, CFDictionaryRef) { return preflight(coreaudio::CFStringGetUTF8(service)); }));
    if (name == "TCCAccessRequest") {
        // The callable shares ownership of the queue, so it can still be used after the framework
        // that gave it is gone.
        return Symbol(
            RequestFn([queue = m_requests](CFStringRef service, CFDictionaryRef, std::function<void(bool)> completion) {
                // the service is only borrowed for the call; the answer is worked out later
                queue->async([name = coreaudio::CFStringGetUTF8(service), completion = std::move(completion)] {
                    completion(preflight(name) == kAllowed);
                });
            }));
    }
    return std::nullopt;
}

} // namespace platform::tcc
