#pragma once

#include "platform/Installed.h"
#include "platform/coreaudio/CFString.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

// The privacy-permission framework, opened by path and asked for its functions by name, the way
// the program reaches it at run time.
namespace platform::tcc {

using CFStringRef = coreaudio::CFStringRef;
using CFDictionaryRef = coreaudio::CFDictionaryRef;

// "TCCAccessPreflight": 0 = allowed, 1 = refused, anything else = not decided.
using PreflightFn = std::function<int(CFStringRef service, CFDictionaryRef options)>;
// "TCCAccessRequest": asks for the permission; the completion gets the answer later, on a thread
// of the framework's choosing.
using RequestFn
    = std::function<void(CFStringRef service, CFDictionaryRef options, std::function<void(bool granted)> completion)>;
using Symbol = std::variant<PreflightFn, RequestFn>;

// The path at which the built-in framework answers.
inline constexpr std::string_view kFrameworkPath = "/System/Library/PrivateFrameworks/TCC.framework/Versions/A/TCC";
// The one service the built-in framework knows: capturing other applications' sound.
inline constexpr std::string_view kServiceAudioCapture = "kTCCServiceAudioCapture";

class Framework {
public:
    virtual ~Framework() = default;
    // The function with that name; nothing when the framework has none.
    virtual std::optional<Symbol> symbol(std::string_view name) const = 0;
};

// The function with that name and that signature, if the framework has it; the cast a caller of
// dlsym makes, checked.
template <typename Fn> std::optional<Fn> lookup(const Framework& framework, std::string_view name)
{
    auto symbol = framework.symbol(name);
    Fn* fn = symbol ? std::get_if<Fn>(&*symbol) : nullptr;
    return fn ? std::optional<Fn>(std::move(*fn)) : std::nullopt;
}

// Opens the framework at the path; nothing when there is none. On Linux the framework at
// kFrameworkPath is built in: it grants audio capture when the PipeWire server is reachable and
// lets this program move streams, refuses it when the server denies that, and cannot decide when
// there is no server.
std::shared_ptr<const Framework> open(std::string_view path);

// For tests: replaces what open() finds (nullptr: the built-in framework again) and returns the
// opener installed before; restoreSystem() brings the built-in framework back.
using Opener = std::function<std::shared_ptr<const Framework>(std::string_view path)>;
Opener installOpener(Opener opener);
void restoreSystem();
// The opener in use while it lives; the one before comes back after.
using ScopedOpener = ScopedInstall<&installOpener>;

} // namespace platform::tcc
