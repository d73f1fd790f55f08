#include "platform/workspace/SystemWorkspace.h"

#include "platform/workspace/KnownApplications.h"

#include <unistd.h>

namespace platform::workspace {

SystemWorkspace::Environment SystemWorkspace::systemEnvironment()
{
    return Environment{"/proc", xdgDataDirs(), searchPath(), messagesLocale(), ::getuid(), ::getpid()};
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

std::optional<std::string> SystemWorkspace::flatpakApp(pid_t pid) const
{
    if (auto sandbox = m_proc.flatpak(pid))
        return std::move(sandbox->application);
    return m_proc.flatpakAppFromCgroup(pid);
}

std::optional<RunningApplication> SystemWorkspace::runningApplication(pid_t pid) const
{
    if (pid < 1 || m_proc.owner(pid) != m_environment.user)
        return std::nullopt;
    auto executable = m_proc.executable(pid);
    if (!executable)
        return std::nullopt;
    const std::string fileName = std::filesystem::path(*executable).filename().native();
    const auto& entries = desktopEntries();
    const auto flatpak = flatpakApp(pid);
    const auto known = knownApplication(*executable);

    const DesktopEntry* entry = flatpak ? entries.byId(*flatpak) : nullptr;
    for (std::size_t i = 0; !entry && known && i < known->desktopIds.size(); ++i)
        entry = entries.byId(std::string(known->desktopIds[i]));
    const DesktopEntry* started = entries.byExecutable(*executable);
    if (!entry)
        entry = started;

    RunningApplication app;
    app.processIdentifier = pid;
    if (flatpak)
        app.bundleIdentifier = *flatpak;
    else if (known)
        app.bundleIdentifier = std::string(known->bundleIdentifier);
    else
        app.bundleIdentifier = started ? started->id : fileName;
    app.localizedName = entry && !entry->name.empty() ? entry->name : fileName;
    app.iconName = entry && entry->icon ? *entry->icon : fileName;
    if (pid == m_environment.ownPid)
        app.activationPolicy = ActivationPolicy::Accessory;
    else if (isBackgroundDaemon(fileName))
        app.activationPolicy = ActivationPolicy::Prohibited;
    app.executable = std::move(*executable);
    return app;
}

std::vector<RunningApplication> SystemWorkspace::runningApplications() const
{
    std::vector<RunningApplication> apps;
    for (pid_t pid : m_proc.pids()) {
        if (auto app = runningApplication(pid))
            apps.push_back(std::move(*app));
    }
    return apps;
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
