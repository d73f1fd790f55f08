#include "Audio/AudioPermission.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/tcc/Tcc.h"

namespace tcc = platform::tcc;

namespace {

// The framework, opened once on first use and never closed; empty when it cannot be opened. An opener
// installed after that is not used: opening anew on each read would start a request queue each time.
const std::shared_ptr<const tcc::Framework>& framework()
{
    static const auto handle = tcc::open("/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC");
    return handle;
}

tcc::CFStringRef service()
{
    static const platform::coreaudio::ScopedCFString name("kTCCServiceAudioCapture");
    return name.get();
}

template <typename Fn> std::optional<Fn> lookup(const char* symbol)
{
    const auto& handle = framework();
    return handle ? tcc::lookup<Fn>(*handle, symbol) : std::nullopt;
}

} // namespace

std::string_view AudioPermission::name(Status status)
{
    switch (status) {
    case Status::granted:
        return "granted";
    case Status::denied:
        return "denied";
    case Status::unknown:
        break;
    }
    return "unknown";
}

AudioPermission::Status AudioPermission::status()
{
    const auto preflight = lookup<tcc::PreflightFn>("TCCAccessPreflight");
    if (!preflight)
        return Status::unknown;
    switch ((*preflight)(service(), nullptr)) {
    case 0:
        return Status::granted;
    case 1:
        return Status::denied;
    default:
        return Status::unknown;
    }
}

void AudioPermission::request(std::function<void(bool granted)> completion)
{
    const auto request = lookup<tcc::RequestFn>("TCCAccessRequest");
    if (!request) {
        completion(false);
        return;
    }
    (*request)(service(), nullptr, [completion = std::move(completion)](bool granted) {
        platform::dispatch::MainQueue::async([completion, granted] { completion(granted); });
    });
}
