#include "platform/responsibility/ResponsibleProcess.h"

#include <filesystem>

namespace platform::responsibility {
namespace {

// Bounds a walk up a process table that a test (or a racing kernel) could make circular.
constexpr int kMaxDepth = 64;

bool isSandboxInit(const ProcFs& proc, pid_t pid)
{
    const auto executable = proc.executable(pid);
    return executable && std::filesystem::path(*executable).filename() == "bwrap";
}

pid_t topOfSandbox(const ProcFs& proc, pid_t pid, const FlatpakInfo& sandbox)
{
    pid_t top = pid;
    pid_t current = pid;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const auto parent = proc.parent(current);
        if (!parent || *parent < 1)
            break;
        const auto parentSandbox = proc.flatpak(*parent);
        if (!parentSandbox || parentSandbox->instance != sandbox.instance)
            break;
        current = *parent;
        if (!isSandboxInit(proc, current))
            top = current;
    }
    return top;
}

// `parent` is the process's parent as already read.
pid_t topOfSameExecutable(const ProcFs& proc, pid_t pid, std::optional<pid_t> parent)
{
    const auto executable = proc.executable(pid);
    if (!executable)
        return pid;
    pid_t current = pid;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (depth > 0)
            parent = proc.parent(current);
        if (!parent || *parent < 1 || proc.executable(*parent) != executable)
            break;
        current = *parent;
    }
    return current;
}

} // namespace

pid_t responsibleProcess(const ProcFs& proc, pid_t pid)
{
    const auto parent = pid < 1 ? std::nullopt : proc.parent(pid);
    if (!parent)
        return -1;
    if (const auto sandbox = proc.flatpak(pid))
        return topOfSandbox(proc, pid, *sandbox);
    // the parent read above serves the first step of the walk: this runs for every audio process at every scan
    return topOfSameExecutable(proc, pid, parent);
}

} // namespace platform::responsibility
