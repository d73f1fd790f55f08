#include "platform/tcc/AudioServerFramework.h"

#include "platform/tcc/AudioServerAccess.h"

namespace platform::tcc {
namespace {

// Long enough for a busy local server, short enough for the main thread that reads the status.
constexpr std::chrono::milliseconds kServerTimeout(500);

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
    switch (checkAudioServerAccess(kServerTimeout)) {
    case AudioServerAccess::Granted: return kAllowed;
    case AudioServerAccess::Refused: return kRefused;
    case AudioServerAccess::NoServer: break;
    }
    return kNotDecided;
}

std::optional<Symbol> AudioServerFramework::symbol(std::string_view name) const
{
    if (name == "TCCAccessPreflight")
        return Symbol(PreflightFn([](CFStringRef service, CFDictionaryRef) { return preflight(coreaudio::CFStringGetUTF8(service)); }));
    if (name == "TCCAccessRequest") {
        return Symbol(RequestFn([queue = m_requests](CFStringRef service, CFDictionaryRef, std::function<void(bool)> completion) {
            // the service is only borrowed for the call; the answer is worked out later
            queue->async([name = coreaudio::CFStringGetUTF8(service), completion = std::move(completion)] {
                completion(preflight(name) == kAllowed);
            });
        }));
    }
    return std::nullopt;
}

} // namespace platform::tcc
