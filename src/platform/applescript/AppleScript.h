#pragma once

#include "platform/Installed.h"

#include <memory>
#include <optional>
#include <string>

// Scripts sent to other applications to read their state. Linux has no scripting bridge to
// browsers, so the system's backend creates no script at all; tests install a backend that scripts
// the results.
namespace platform::applescript {

// What running a script gave: the string value of its result, when it has one, and the textual
// description of the error information, when the run returned any.
struct Execution {
    std::optional<std::string> stringValue;
    std::optional<std::string> errorInfo;
};

class Script {
public:
    virtual ~Script() = default;
    // Runs the script and waits for its result.
    virtual Execution execute() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Whether any application here can take a script at all.
    virtual bool available() const = 0;
    // A script made from the source, or nullptr when none can be made.
    virtual std::unique_ptr<Script> create(const std::string& source) = 0;
};

// Makes a script from its source through the backend in use; nullptr when that fails. Safe from
// any thread.
std::unique_ptr<Script> create(const std::string& source);

// Whether scripts can reach any application on this system through the backend in use. Safe from
// any thread.
bool available();

// Installs a backend (nullptr: the system's again) and returns the one installed before.
std::shared_ptr<Backend> install(std::shared_ptr<Backend> backend);
// The backend in use while it lives; the one before comes back after.
using ScopedBackend = ScopedInstall<&install>;

} // namespace platform::applescript
