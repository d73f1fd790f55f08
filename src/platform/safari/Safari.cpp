/*
 * Holds the Safari in use: shared() reads it and install() swaps it, both through one Seam that
 * defaults to NoSafari.
 */
#include "platform/safari/Safari.h"

#include "platform/safari/NoSafari.h"

namespace platform::safari {
namespace {

using Seam = Installation<std::shared_ptr<Safari>, systemInstance<Safari, NoSafari>>;

} // namespace

std::shared_ptr<Safari> shared()
{
    return Seam::current();
}

std::shared_ptr<Safari> install(std::shared_ptr<Safari> safari)
{
    return Seam::install(std::move(safari));
}

} // namespace platform::safari
