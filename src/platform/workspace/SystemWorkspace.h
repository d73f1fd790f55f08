#pragma once

#include "platform/responsibility/ProcFs.h"
#include "platform/workspace/DesktopEntries.h"
#include "platform/workspace/Workspace.h"

#include <mutex>

namespace platform::workspace {

// The Linux desktop as a workspace: every process of the current user that runs an executable is
// a running application. Its bundle identifier is its flatpak app id, else the identifier of a
// well-known application, else the id of the desktop entry that starts its executable, else the
// executable's file name; name and icon come from its desktop entry, else the executable's name.
// Processes are read when asked for; desktop entries once, on first use.
class SystemWorkspace final : public Workspace {
public:
    struct Environment {
        std::filesystem::path procRoot = "/proc";
        std::vector<std::filesystem::path> dataDirs;
        std::vector<std::filesystem::path> searchPath;
        std::string locale;
        uid_t user = 0;
        pid_t ownPid = 0; // this program, which is never an ordinary application
    };

    // The environment of the running program.
    static Environment systemEnvironment();

    explicit SystemWorkspace(Environment environment = systemEnvironment());

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(pid_t pid) const override;
    std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;

private:
    const DesktopEntries& desktopEntries() const;
    std::optional<std::string> flatpakApp(pid_t pid) const;

    Environment m_environment;
    responsibility::ProcFs m_proc;
    mutable std::once_flag m_entriesLoaded;
    mutable DesktopEntries m_entries;
};

} // namespace platform::workspace
