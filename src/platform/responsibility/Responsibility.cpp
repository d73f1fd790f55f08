/*
 * Puts responsibleProcess() behind a function that tests can replace.
 */
#include "platform/responsibility/Responsibility.h"

#include "platform/responsibility/ResponsibleProcess.h"

namespace platform::responsibility {
namespace {

std::optional<ResponsibleFn> systemFunction()
{
    return [](pid_t pid) { return responsibleProcess(ProcFs(), pid); };
}

using Seam = Installation<std::optional<ResponsibleFn>, systemFunction>;

} // namespace

ResponsibleFn lookup()
{
    // An absent function and an installed empty one both come out empty, so callers must test the
    // result before calling it.
    return Seam::current().value_or(nullptr);
}

std::optional<ResponsibleFn> install(std::optional<ResponsibleFn> fn)
{
    return Seam::install(std::move(fn));
}

void restoreSystem()
{
    Seam::install(std::nullopt);
}

} // namespace platform::responsibility
