#include "platform/login/AppService.h"

#include "platform/login/AutostartEntry.h"

namespace platform::login {
namespace {

std::shared_ptr<AppService> programService()
{
    static const std::shared_ptr<AppService> service = AutostartEntry::forRunningProgram();
    return service;
}

Installed<std::shared_ptr<AppService>>& installation()
{
    static Installed<std::shared_ptr<AppService>> instance(programService);
    return instance;
}

} // namespace

std::shared_ptr<AppService> mainAppService()
{
    return installation().current();
}

std::shared_ptr<AppService> install(std::shared_ptr<AppService> service)
{
    return installation().exchange(std::move(service));
}

} // namespace platform::login
