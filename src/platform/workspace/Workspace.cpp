#include "platform/workspace/Workspace.h"

#include "platform/workspace/SystemWorkspace.h"

#include <mutex>

namespace platform::workspace {
namespace {

// The workspace in use, created on first use.
class Installation {
public:
    std::shared_ptr<const Workspace> current()
    {
        std::lock_guard lock(m_mutex);
        if (!m_workspace)
            m_workspace = std::make_shared<const SystemWorkspace>();
        return m_workspace;
    }

    std::shared_ptr<const Workspace> replace(std::shared_ptr<const Workspace> workspace)
    {
        std::lock_guard lock(m_mutex);
        if (!workspace)
            workspace = std::make_shared<const SystemWorkspace>();
        std::swap(m_workspace, workspace);
        return workspace;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const Workspace> m_workspace;
};

Installation& installation()
{
    static Installation instance;
    return instance;
}

} // namespace

const Workspace& shared()
{
    return *installation().current();
}

std::shared_ptr<const Workspace> install(std::shared_ptr<const Workspace> workspace)
{
    return installation().replace(std::move(workspace));
}

} // namespace platform::workspace
