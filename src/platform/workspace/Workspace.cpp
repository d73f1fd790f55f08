#include "platform/workspace/Workspace.h"

#include "platform/workspace/SystemWorkspace.h"

namespace platform::workspace {
namespace {

// The system's workspace, created on first use.
std::shared_ptr<const Workspace> systemWorkspace()
{
    static const std::shared_ptr<const Workspace> system = std::make_shared<const SystemWorkspace>();
    return system;
}

Installed<std::shared_ptr<const Workspace>>& installation()
{
    static Installed<std::shared_ptr<const Workspace>> instance(systemWorkspace);
    return instance;
}

} // namespace

const Workspace& shared()
{
    return *installation().current();
}

std::shared_ptr<const Workspace> install(std::shared_ptr<const Workspace> workspace)
{
    return installation().exchange(std::move(workspace));
}

} // namespace platform::workspace
