/*
 * Sends open() through a replaceable opener, whose built-in default knows one path and gives null
 * for others.
 */
#include "platform/tcc/Tcc.h"

#include "platform/tcc/AudioServerFramework.h"

namespace platform::tcc {
namespace {

std::shared_ptr<const Framework> openSystem(std::string_view path)
{
    if (path != kFrameworkPath)
        return nullptr;
    // A new framework is made on each call, with a request queue of its own.
    return std::make_shared<const AudioServerFramework>();
}

Opener systemOpener()
{
    return openSystem;
}

using Seam = Installation<Opener, systemOpener>;

} // namespace

std::shared_ptr<const Framework> open(std::string_view path)
{
    return Seam::current()(path);
}

Opener installOpener(Opener opener)
{
    return Seam::install(std::move(opener));
}

void restoreSystem()
{
    Seam::install(nullptr);
}

} // namespace platform::tcc
