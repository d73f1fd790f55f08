#pragma once

namespace platform::posix {

// Desktop sessions start programs with a soft limit of 1,024 open files and a far higher hard
// limit. Raises the soft limit to the hard one; false, with the limit as it was, when that fails.
bool raiseOpenFileLimit();

} // namespace platform::posix
