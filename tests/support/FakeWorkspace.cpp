/*
 * Serves application queries from a vector kept under a mutex. Results are copies, so a caller's
 * list does not change when a test later adds or removes applications. The two list queries raise
 * a counter; the lookup by pid leaves it alone.
 */
#include "support/FakeWorkspace.h"

#include <algorithm>

namespace platform::workspace {

void FakeWorkspace::add(RunningApplication app)
{
    std::lock_guard lock(m_mutex);
    m_apps.push_back(std::move(app));
}

void FakeWorkspace::remove(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    // Erases every entry with the pid, as add() does not reject duplicates.
    std::erase_if(m_apps, [pid](const RunningApplication& app) { return app.processIdentifier == pid; });
}

void FakeWorkspace::clear()
{
    std::lock_guard lock(m_mutex);
    m_apps.clear();
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() const
{
    std::lock_guard lock(m_mutex);
    ++m_listings;
    return m_apps;
}

std::optional<RunningApplication> FakeWorkspace::runningApplication(pid_t pid) const
{
    std::lock_guard lock(m_mutex);
    // With duplicate pids the one added first wins.
    const auto it = std::find_if(
        m_apps.begin(), m_apps.end(), [pid](const RunningApplication& app) { return app.processIdentifier == pid; });
    return it == m_apps.end() ? std::nullopt : std::optional(*it);
}

std::vector<RunningApplication> FakeWorkspace::runningApplications(const std::string& bundleIdentifier) const
{
    std::lock_guard lock(m_mutex);
    ++m_listings;
    std::vector<RunningApplication> matching;
    // An application without a bundle identifier matches no string, not even an empty one.
    std::copy_if(m_apps.begin(), m_apps.end(), std::back_inserter(matching),
        [&](const RunningApplication& app) { return app.bundleIdentifier == bundleIdentifier; });
    return matching;
}

int FakeWorkspace::listings() const
{
    std::lock_guard lock(m_mutex);
    return m_listings;
}

RunningApplication regularApplication(pid_t pid, std::string bundleIdentifier, std::string name)
{
    RunningApplication app;
    app.processIdentifier = pid;
    app.bundleIdentifier = std::move(bundleIdentifier);
    app.localizedName = std::move(name);
    // Reads the field because the parameter has been moved from; "org.example.App" gives
    // "/usr/bin/org.example.App".
    app.executable = "/usr/bin/" + *app.bundleIdentifier;
    return app;
}

} // namespace platform::workspace
