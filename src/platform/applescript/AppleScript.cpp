#include "platform/applescript/AppleScript.h"

namespace platform::applescript {
namespace {

// No application on this desktop takes scripts, so nothing can be made.
class SystemBackend final : public Backend {
public:
    bool available() const override { return false; }
    std::unique_ptr<Script> create(const std::string&) override { return nullptr; }
};

using Seam = Installation<std::shared_ptr<Backend>, systemInstance<Backend, SystemBackend>>;

} // namespace

std::unique_ptr<Script> create(const std::string& source)
{
    return Seam::current()->create(source);
}

bool available()
{
    return Seam::current()->available();
}

std::shared_ptr<Backend> install(std::shared_ptr<Backend> backend)
{
    return Seam::install(std::move(backend));
}

} // namespace platform::applescript
