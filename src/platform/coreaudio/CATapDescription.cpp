/*
 * Builds tap descriptions from a process list; the mono one is the stereo one with a flag set.
 */
#include "platform/coreaudio/CATapDescription.h"

namespace platform::coreaudio {

CATapDescription CATapDescription::stereoMixdownOfProcesses(std::vector<AudioObjectID> processes)
{
    CATapDescription description;
    // A new UUID per call also makes two descriptions of the same processes compare unequal.
    description.uuid = UUID::random();
    description.processes = std::move(processes);
    return description;
}

CATapDescription CATapDescription::monoMixdownOfProcesses(std::vector<AudioObjectID> processes)
{
    CATapDescription description = stereoMixdownOfProcesses(std::move(processes));
    description.isMono = true;
    return description;
}

} // namespace platform::coreaudio
