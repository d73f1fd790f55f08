/*
 * Describes running processes as applications by joining what m_proc reads about a process with
 * the desktop entries and the table of known applications. The public calls take m_describedLock
 * and go through lookUp(), which keeps each answer in m_described and calls describe() only when
 * the process or its executable has changed. A full listing also clears out processes that have
 * ended. The desktop entries are loaded on first use and then kept, so entries installed later are
 * not seen by the same object.
 */
#include "platform/workspace/SystemWorkspace.h"

#include "platform/workspace/KnownApplications.h"

#include <algorithm>
#include <unistd.h>

namespace platform::workspace {

SystemWorkspace::Environment SystemWorkspace::systemEnvironment()
{
    return Environment { "/proc", xdgDataDirs(), searchPath(), messagesLocale(), ::getuid(), ::getpid() };
}

SystemWorkspace::SystemWorkspace(Environment environment)
    : m_environment(std::move(environment))
    , m_proc(m_environment.procRoot)
{
}

const DesktopEntries& SystemWorkspace::desktopEntries() const
{
    std::call_once(m_entriesLoaded, [this] {
        m_entries = DesktopEntries::load(m_environment.dataDirs, m_environment.searchPath, m_environment.locale);
    });
    return m_entries;
}

// The cgroup is consulted only when flatpak() finds no sandbox for the process.
std::optional<std::string> SystemWorkspace::flatpakApp(pid_t pid) const
{
    if (auto sandbox = m_proc.flatpak(pid))
        return std::move(sandbox->application);
    return m_proc.flatpakAppFromCgroup(pid);
}

std::optional<RunningApplication> SystemWorkspace::runningApplication(pid_t pid) const
{
    // The result is copied while the lock is held, since lookUp() returns a reference into the
    // cache.
    const std::lock_guard lock(m_describedLock);
    return lookUp(pid);
}

std::vector<RunningApplication> SystemWorkspace::runningApplications() const
{
    const std::lock_guard lock(m_describedLock);
    std::vector<RunningApplication> apps;
    const auto listed = m_proc.list();
    apps.reserve(listed.size());
    std::vector<pid_t> pids;
    pids.reserve(listed.size());
    for (const auto& process : listed) {
        pids.push_back(process.pid);
        if (const auto& app = lookUp(process.pid, process.instance))
            apps.push_back(*app);
    }
    // forget the processes that ended
    std::sort(pids.begin(), pids.end());
    // The search needs the sorted pids. Without this step m_described would keep growing as
    // processes come and go.
    std::erase_if(m_described,
        [&](const auto& described) { return !std::binary_search(pids.begin(), pids.end(), described.first); });
    return apps;
}

// The caller must hold m_describedLock, and must copy the result before the cache changes again.
// Processes without a description are cached too, as an empty answer.
const std::optional<RunningApplication>& SystemWorkspace::lookUp(pid_t pid, std::optional<ino_t> listed) const
{
    static const std::optional<RunningApplication> none;
    const auto known = m_described.find(pid);
    const bool describedBefore = known != m_described.end();
    std::optional<responsibility::ProcessEntry> entry;
    // The same pid with the same instance is still the same process, so its entry need not be read
    // again. A reused pid shows another instance.
    if (describedBefore && listed && known->second.entry.instance == *listed) {
        entry = known->second.entry;
    } else {
        entry = pid > 0 ? m_proc.entry(pid) : std::nullopt;
        if (!entry) {
            m_described.erase(pid);
            return none;
        }
        // Store the number the listing gave, so that the next listing compares like with like.
        if (listed)
            entry->instance = *listed;
    }
    const bool sameProcess = describedBefore && known->second.entry == *entry;
    // kernel threads, zombies and unreadable processes of other users stay what they are
    if (sameProcess && !known->second.executable)
        return known->second.application;
    // The executable is read again even for the same process: exec replaces the program but keeps
    // the pid.
    auto executable = m_proc.executable(pid);
    if (sameProcess && executable == known->second.executable)
        return known->second.application;
    auto application = describe(pid, *entry, executable);
    Described& described = m_described[pid];
    described = Described { *entry, std::move(executable), std::move(application) };
    return described.application;
}

std::optional<RunningApplication> SystemWorkspace::describe(
    pid_t pid, const responsibility::ProcessEntry& entry, const std::optional<std::string>& executable) const
{
    if (entry.owner != m_environment.user || !executable)
        return std::nullopt;
    const std::string fileName = std::filesystem::path(*executable).filename().native();
    const auto& entries = desktopEntries();
    const auto flatpak = flatpakApp(pid);
    const auto known = knownApplication(*executable);

    // The entry that gives name and icon is sought by flatpak id, then by the known desktop ids in
    // order, and last by the program that was started.
    const DesktopEntry* desktopEntry = flatpak ? entries.byId(*flatpak) : nullptr;
    for (std::size_t i = 0; !desktopEntry && known && i < known->desktopIds.size(); ++i)
        desktopEntry = entries.byId(std::string(known->desktopIds[i]));
    const DesktopEntry* started = entries.byExecutable(*executable);
    if (!desktopEntry)
        desktopEntry = started;

    RunningApplication app;
    app.processIdentifier = pid;
    // The flatpak id wins even when the file name is in the known table. A program in neither
    // takes the id of the entry that starts it, else its file name.
    if (flatpak)
        app.bundleIdentifier = *flatpak;
    else if (known)
        app.bundleIdentifier = std::string(known->bundleIdentifier);
    else
        app.bundleIdentifier = started ? started->id : fileName;
    app.localizedName = desktopEntry && !desktopEntry->name.empty() ? desktopEntry->name : fileName;
    app.iconName = desktopEntry && desktopEntry->icon ? *desktopEntry->icon : fileName;
    // This program's own process is tested first, so its policy does not depend on its file name.
    if (pid == m_environment.ownPid)
        app.activationPolicy = ActivationPolicy::Accessory;
    else if (isBackgroundDaemon(fileName))
        app.activationPolicy = ActivationPolicy::Prohibited;
    app.executable = *executable;
    return app;
}

std::vector<RunningApplication> SystemWorkspace::runningApplications(const std::string& bundleIdentifier) const
{
    std::vector<RunningApplication> matching;
    for (auto& app : runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier)
            matching.push_back(std::move(app));
    }
    return matching;
}

} // namespace platform::workspace
