#include "platform/applescript/AppleScript.h"

#include <mutex>

namespace platform::applescript {
namespace {

// No application on this desktop takes scripts, so nothing can be made.
class SystemBackend final : public Backend {
public:
    bool available() const override { return false; }
    std::unique_ptr<Script> create(const std::string&) override { return nullptr; }
};

class Installed {
public:
    std::shared_ptr<Backend> get()
    {
        std::lock_guard lock(m_mutex);
        return m_backend ? m_backend : m_system;
    }

    std::shared_ptr<Backend> exchange(std::shared_ptr<Backend> backend)
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_backend, backend);
        return backend;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<Backend> m_system = std::make_shared<SystemBackend>();
    std::shared_ptr<Backend> m_backend;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

} // namespace

std::unique_ptr<Script> create(const std::string& source)
{
    return installed().get()->create(source);
}

bool available()
{
    return installed().get()->available();
}

std::shared_ptr<Backend> install(std::shared_ptr<Backend> backend)
{
    return installed().exchange(std::move(backend));
}

} // namespace platform::applescript
