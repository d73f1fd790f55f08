#include "platform/posix/HomeDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform::posix {

std::filesystem::path homeDirectory()
{
    const char* home = std::getenv("HOME");
    // the password database is asked only when it is needed
    const passwd* user = home && *home ? nullptr : ::getpwuid(::getuid());
    return homeDirectory(home, user ? user->pw_dir : nullptr);
}

std::filesystem::path homeDirectory(const char* homeVariable, const char* passwordEntry)
{
    if (homeVariable && *homeVariable)
        return homeVariable;
    // an entry may carry no folder at all: a path is never built from a null
    if (passwordEntry && *passwordEntry)
        return passwordEntry;
    return "/";
}

} // namespace platform::posix
