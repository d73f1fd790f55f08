#include "platform/responsibility/Responsibility.h"

#include "platform/responsibility/ResponsibleProcess.h"

namespace platform::responsibility {
namespace {

std::optional<ResponsibleFn> systemFunction()
{
    return [](pid_t pid) { return responsibleProcess(ProcFs(), pid); };
}

Installed<std::optional<ResponsibleFn>>& installation()
{
    static Installed<std::optional<ResponsibleFn>> instance(systemFunction);
    return instance;
}

} // namespace

ResponsibleFn lookup()
{
    return installation().current().value_or(nullptr);
}

std::optional<ResponsibleFn> install(std::optional<ResponsibleFn> fn)
{
    return installation().exchange(std::move(fn));
}

void restoreSystem()
{
    installation().exchange(std::nullopt);
}

} // namespace platform::responsibility
