/*
 * Finds the state folder from the environment and creates it on request; path() itself touches
 * nothing on disk.
 */
#include "Services/StateDirectory.h"

#include "platform/posix/HomeDirectory.h"

#include <cstdlib>
#include <system_error>

namespace StateDirectory {

std::filesystem::path path()
{
    // A relative XDG_STATE_HOME is to be ignored, as XDG base directories are always absolute.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && std::filesystem::path(state).is_absolute())
        return std::filesystem::path(state) / "varnick";
    return platform::posix::homeDirectory() / ".local" / "state" / "varnick";
}

bool create(const std::filesystem::path& directory)
{
    std::error_code error;
    if (std::filesystem::is_directory(directory, error))
        return true;
    // create_directories also returns false, without an error, when the folder turns out to exist,
    // for example because another process made it since the test above. Looking again tells that
    // case from a real failure.
    if (!std::filesystem::create_directories(directory, error))
        return std::filesystem::is_directory(directory, error);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    return true;
}

} // namespace StateDirectory
