#pragma once

#include "platform/responsibility/ProcFs.h"
#include "platform/workspace/DesktopEntries.h"
#include "platform/workspace/Workspace.h"

#include <mutex>
#include <unordered_map>

namespace platform::workspace {

// The Linux desktop as a workspace: every process of the current user that runs an executable is
// a running application. Its bundle identifier is its flatpak app id, else the identifier of a
// well-known application, else the id of the desktop entry that starts its executable, else the
// executable's file name; name and icon come from its desktop entry, else the executable's name.
// Desktop entries are read once, on first use. A process is described once and again only when it
// runs another program or its pid is taken by a later process (its /proc entry changes): a listing
// re-reads only each process's executable link, an ask for one process its entry and link. An
// owner that changes without running another program is seen once the process does.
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
    // What was found of one process: settled for as long as its entry and executable stay.
    struct Described {
        responsibility::ProcessEntry entry;
        std::optional<std::string> executable;
        std::optional<RunningApplication> application;
    };

    const DesktopEntries& desktopEntries() const;
    std::optional<std::string> flatpakApp(pid_t pid) const;
    // Called with m_describedLock held.
    // `listed` is the process's entry as the table's listing gave it, when it did.
    const std::optional<RunningApplication>& lookUp(pid_t pid, std::optional<ino_t> listed = std::nullopt) const;
    std::optional<RunningApplication> describe(
        pid_t pid, const responsibility::ProcessEntry& entry, const std::optional<std::string>& executable) const;

    Environment m_environment;
    responsibility::ProcFs m_proc;
    mutable std::once_flag m_entriesLoaded;
    mutable DesktopEntries m_entries;
    mutable std::mutex m_describedLock;
    mutable std::unordered_map<pid_t, Described> m_described;
};

} // namespace platform::workspace
