#include "platform/coreaudio/pipewire/HostPids.h"

namespace platform::coreaudio::pipewire {
namespace {

// The kernel keeps 15 characters of the command name.
constexpr std::size_t kCommandLength = 15;

} // namespace

HostPids::HostPids(std::filesystem::path procRoot)
    : m_proc(std::move(procRoot))
{
}

std::optional<pid_t> HostPids::resolve(const ProcessClaim& claim) const
{
    // the registry's first word on a client names its connection's pid only: the pulse daemon for its clients
    if (claim.binary.empty())
        return claim.serverPid && claim.pid == claim.serverPid ? claim.serverPid : std::nullopt;
    // The pulse daemon connects for its clients: its pid is the server's pid of all of them.
    if (claim.serverPid && runs(*claim.serverPid, claim.binary))
        return claim.serverPid;
    if (!claim.pid || *claim.pid <= 0)
        return std::nullopt;
    if (isClaimed(*claim.pid, claim))
        return claim.pid;
    return searchNamespaces(claim);
}

bool HostPids::runs(pid_t pid, const std::string& binary) const
{
    if (const auto executable = m_proc.executable(pid))
        return std::filesystem::path(*executable).filename() == binary;
    // a process whose executable link we may not read still shows the name it was started under
    const auto command = m_proc.command(pid);
    return command && !command->empty() && *command == binary.substr(0, kCommandLength);
}

bool HostPids::isClaimed(pid_t pid, const ProcessClaim& claim) const
{
    return m_proc.innermostPid(pid) == claim.pid && runs(pid, claim.binary);
}

std::optional<pid_t> HostPids::searchNamespaces(const ProcessClaim& claim) const
{
    std::optional<pid_t> found;
    for (const auto& process : m_proc.list()) {
        if (process.pid == *claim.pid || !isClaimed(process.pid, claim))
            continue;
        // two sandboxes running the same program under the same pid: guessing would give one's sound to the other
        if (found)
            return std::nullopt;
        found = process.pid;
    }
    return found;
}

} // namespace platform::coreaudio::pipewire
