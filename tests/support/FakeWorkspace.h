#pragma once

#include "platform/workspace/Workspace.h"

#include <mutex>

namespace platform::workspace {

// A workspace held in memory, for tests: the applications a test adds, in the order added.
class FakeWorkspace final : public Workspace {
public:
    void add(RunningApplication app);
    void remove(pid_t pid);
    void clear();

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(pid_t pid) const override;
    std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;

    // How often the whole desktop was listed (either form of runningApplications), each a walk of
    // every process on the system's workspace.
    int listings() const;

private:
    mutable std::mutex m_mutex;
    mutable int m_listings = 0;
    std::vector<RunningApplication> m_apps;
};

// A regular application with the given pid, bundle identifier and name.
RunningApplication regularApplication(pid_t pid, std::string bundleIdentifier, std::string name);

} // namespace platform::workspace
