/*
 * Works out where the program's state belongs and makes that directory on request. path only
 * composes the name, so create must run before anything is written there.
 */
#include "App/StateDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace StateDirectory {

namespace {

std::filesystem::path home()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

} // namespace

std::filesystem::path path()
{
    // A relative XDG_STATE_HOME is to be ignored, as XDG base directories are always absolute.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && std::filesystem::path(state).is_absolute())
        return std::filesystem::path(state) / "varnick";
    return home() / ".local" / "state" / "varnick";
}

bool create(const std::filesystem::path& directory)
{
    std::error_code error;
    if (std::filesystem::is_directory(directory, error))
        return true;
    // False without an error means the directory already existed, perhaps made by another process
    // since the check above, so its presence decides.
    if (!std::filesystem::create_directories(directory, error))
        return std::filesystem::is_directory(directory, error);
    // Only a directory made here is narrowed to its owner; an existing one keeps its mode.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    return true;
}

} // namespace StateDirectory
