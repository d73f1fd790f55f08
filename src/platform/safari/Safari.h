#pragma once

#include "platform/Installed.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Safari's side of its web extensions: whether an extension is turned on, and Safari's settings
// page of an extension.
namespace platform::safari {

struct ExtensionState {
    bool isEnabled = false;
};

struct Error {
    std::string description;
};

class Safari {
public:
    using StateCompletion = std::function<void(std::optional<ExtensionState>, std::optional<Error>)>;
    using Completion = std::function<void(std::optional<Error>)>;

    virtual ~Safari() = default;

    // Returns at once; the completion runs later, on a thread of the implementation's choosing.
    virtual void getStateOfExtension(const std::string& identifier, StateCompletion completion) = 0;
    // Returns at once; the completion runs later, on a thread of the implementation's choosing.
    virtual void showPreferencesForExtension(const std::string& identifier, Completion completion) = 0;
};

// The Safari in use: the system's until something is installed.
std::shared_ptr<Safari> shared();
// Installs a Safari (nullptr: the system's again) and returns the one installed before.
std::shared_ptr<Safari> install(std::shared_ptr<Safari> safari);
using ScopedSafari = ScopedInstall<&install>;

} // namespace platform::safari
