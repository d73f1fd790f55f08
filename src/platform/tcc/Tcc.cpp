#include "platform/tcc/Tcc.h"

#include "platform/tcc/AudioServerFramework.h"

namespace platform::tcc {
namespace {

std::shared_ptr<const Framework> openSystem(std::string_view path)
{
    if (path != kFrameworkPath)
        return nullptr;
    return std::make_shared<const AudioServerFramework>();
}

Opener systemOpener()
{
    return openSystem;
}

Installed<Opener>& installation()
{
    static Installed<Opener> instance(systemOpener);
    return instance;
}

} // namespace

std::shared_ptr<const Framework> open(std::string_view path)
{
    return installation().current()(path);
}

Opener installOpener(Opener opener)
{
    return installation().exchange(std::move(opener));
}

void restoreSystem()
{
    installation().exchange(nullptr);
}

} // namespace platform::tcc
