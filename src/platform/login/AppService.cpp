/*
 * Hands out the program's login item, which is an autostart entry for the running executable
 * unless another service is installed.
 */
#include "platform/login/AppService.h"

#include "platform/login/AutostartEntry.h"

namespace platform::login {
namespace {

std::shared_ptr<AppService> programService()
{
    // Static, so the executable is looked up once and later calls share the same entry.
    static const std::shared_ptr<AppService> service = AutostartEntry::forRunningProgram();
    return service;
}

using Seam = Installation<std::shared_ptr<AppService>, programService>;

} // namespace

std::shared_ptr<AppService> mainAppService()
{
    return Seam::current();
}

std::shared_ptr<AppService> install(std::shared_ptr<AppService> service)
{
    return Seam::install(std::move(service));
}

} // namespace platform::login
