#include "platform/applescript/AppleScript.h"

namespace platform::applescript {
namespace {

// No application on this desktop takes scripts, so nothing can be made.
class SystemBackend final : public Backend {
public:
    bool available() const override { return false; }
    std::unique_ptr<Script> create(const std::string&) override { return nullptr; }
};

std::shared_ptr<Backend> systemBackend()
{
    static const std::shared_ptr<Backend> system = std::make_shared<SystemBackend>();
    return system;
}

Installed<std::shared_ptr<Backend>>& installed()
{
    static Installed<std::shared_ptr<Backend>> instance(systemBackend);
    return instance;
}

} // namespace

std::unique_ptr<Script> create(const std::string& source)
{
    return installed().current()->create(source);
}

bool available()
{
    return installed().current()->available();
}

std::shared_ptr<Backend> install(std::shared_ptr<Backend> backend)
{
    return installed().exchange(std::move(backend));
}

} // namespace platform::applescript
