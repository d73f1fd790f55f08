/*
 * Reads both limits first, because setrlimit writes the pair and the hard one must stay unchanged.
 */
#include "platform/posix/OpenFileLimit.h"

#include <sys/resource.h>

namespace platform::posix {

bool raiseOpenFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace platform::posix
