#include "platform/workspace/Workspace.h"

#include "platform/workspace/SystemWorkspace.h"

namespace platform::workspace {
namespace {

// The system's workspace until another is installed, made on first use.
using Seam = Installation<std::shared_ptr<const Workspace>, systemInstance<const Workspace, const SystemWorkspace>>;

} // namespace

const Workspace& shared()
{
    return *Seam::current();
}

std::shared_ptr<const Workspace> install(std::shared_ptr<const Workspace> workspace)
{
    return Seam::install(std::move(workspace));
}

} // namespace platform::workspace
