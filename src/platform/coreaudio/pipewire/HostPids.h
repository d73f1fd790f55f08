#pragma once

#include "platform/responsibility/ProcFs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::coreaudio::pipewire {

// What the audio server tells about the process behind a stream: what the client claims of itself and the
// pid the server saw at the other end of the connection.
struct ProcessClaim {
    std::optional<pid_t> pid; // application.process.id: a pid of the client's own pid namespace
    std::string binary; // application.process.binary: the file name of the executable it runs
    std::optional<pid_t> serverPid; // pipewire.sec.pid: the connecting process, which may speak for others

    bool operator==(const ProcessClaim&) const = default;
};

// Finds the host pid (a pid of this program's /proc) of the process a claim describes. The server's pid
// counts when that process runs the claimed executable; else the process whose pid in its own namespace
// is the claimed one and that runs the claimed executable, when exactly one does. A claim that names no
// executable cannot be checked and is only believed when the server saw the claimed pid itself.
class HostPids {
public:
    explicit HostPids(std::filesystem::path procRoot = "/proc");

    // Nothing when no process, or more than one, fits the claim.
    std::optional<pid_t> resolve(const ProcessClaim& claim) const;

private:
    bool runs(pid_t pid, const std::string& binary) const;
    bool isClaimed(pid_t pid, const ProcessClaim& claim) const;
    std::optional<pid_t> searchNamespaces(const ProcessClaim& claim) const;

    responsibility::ProcFs m_proc;
};

} // namespace platform::coreaudio::pipewire
