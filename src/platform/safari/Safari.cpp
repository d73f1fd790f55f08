#include "platform/safari/Safari.h"

#include "platform/safari/NoSafari.h"

namespace platform::safari {
namespace {

std::shared_ptr<Safari> systemSafari()
{
    static const std::shared_ptr<Safari> system = std::make_shared<NoSafari>();
    return system;
}

Installed<std::shared_ptr<Safari>>& installation()
{
    static Installed<std::shared_ptr<Safari>> instance(systemSafari);
    return instance;
}

} // namespace

std::shared_ptr<Safari> shared()
{
    return installation().current();
}

std::shared_ptr<Safari> install(std::shared_ptr<Safari> safari)
{
    return installation().exchange(std::move(safari));
}

} // namespace platform::safari
