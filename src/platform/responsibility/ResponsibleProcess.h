#pragma once

#include "platform/responsibility/ProcFs.h"

namespace platform::responsibility {

// The Linux rule behind the system's responsible-process function: a process in a flatpak sandbox
// belongs to the topmost process of the same sandbox (the sandbox's own init left aside); any
// other process belongs to its farthest ancestor in an unbroken line of parents that run the same
// executable, which is how browsers and conferencing clients start their helpers. A process that
// is not in the table gives -1.
pid_t responsibleProcess(const ProcFs& proc, pid_t pid);

} // namespace platform::responsibility
