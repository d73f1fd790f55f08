#pragma once

#include "platform/Installed.h"

#include <functional>
#include <optional>
#include <sys/types.h>

// The process responsible for another process: a browser's or a conferencing client's helper
// processes are attributed to the application that started them.
namespace platform::responsibility {

// The platform's "responsible pid for pid" function: returns the responsible pid, or a value below 1
// when it cannot tell.
using ResponsibleFn = std::function<pid_t(pid_t)>;

// Looks the function up, as the program does once when it first needs it. Empty when the platform has
// none (or a test removed it).
ResponsibleFn lookup();

// For tests: replaces what lookup() finds and returns what was installed before. An empty function
// makes the platform look as if it had none; nothing, like restoreSystem(), brings the system's back.
std::optional<ResponsibleFn> install(std::optional<ResponsibleFn> fn);
void restoreSystem();
// The function in use while it lives; the one before comes back after.
using ScopedFunction = ScopedInstall<&install>;

} // namespace platform::responsibility
