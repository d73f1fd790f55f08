/*
 * Chooses a name for a mode saved without one.
 */
#include "Core/ModeDraft.h"

namespace {

bool oneOrTwo(const std::vector<std::string>& names)
{
    return names.size() == 1 || names.size() == 2;
}

} // namespace

std::string ModeDraft::automaticName(
    const std::vector<std::string>& on, const std::vector<std::string>& off, std::size_t count)
{
    // Unmuted rows win over muted ones, and of two names just the first is used.
    if (oneOrTwo(on))
        return "Only " + on.front();
    if (oneOrTwo(off))
        return "No " + off.front();
    return "Mode " + std::to_string(count + 1);
}
