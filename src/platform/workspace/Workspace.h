#pragma once

#include "platform/Installed.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The running applications of the desktop, as the rest of the program sees them: each with its
// process id, bundle identifier, localized name and activation policy.
namespace platform::workspace {

enum class ActivationPolicy {
    Regular, // an ordinary application with windows
    Accessory, // a tray or helper application
    Prohibited, // a background daemon
};

struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::Regular;
    // Name of the application's icon in the desktop's icon theme, or a path to an image file.
    std::optional<std::string> iconName;
    // The executable the process runs (for diagnostics; never shown to the user).
    std::string executable;

    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // Every running application of the current user.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The running application whose process is the given pid, if any.
    virtual std::optional<RunningApplication> runningApplication(pid_t pid) const = 0;
    // The running applications with the given bundle identifier.
    virtual std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const = 0;
};

// The workspace in use. The program installs the system's at start-up; tests install a double.
// Reading it before anything was installed gives the system's.
const Workspace& shared();
// Installs a workspace (nullptr: the system's again) and returns the one installed before.
std::shared_ptr<const Workspace> install(std::shared_ptr<const Workspace> workspace);
// The workspace in use while it lives; the one before comes back after.
using ScopedWorkspace = ScopedInstall<&install>;

} // namespace platform::workspace
