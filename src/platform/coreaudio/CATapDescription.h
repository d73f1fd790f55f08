#pragma once

#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/coreaudio/UUID.h"

#include <string>
#include <vector>

namespace platform::coreaudio {

enum CATapMuteBehavior : int {
    CATapUnmuted = 0, // the processes keep playing to their own outputs
    CATapMuted = 1, // their outputs are silent while the tap exists
    CATapMutedWhenTapped = 2, // their outputs are silent while the tap is being read
};

// What a process tap captures and how.
struct CATapDescription {
    // A tap of the processes' sound mixed down to two channels (or one), with a fresh UUID.
    static CATapDescription stereoMixdownOfProcesses(std::vector<AudioObjectID> processes);
    static CATapDescription monoMixdownOfProcesses(std::vector<AudioObjectID> processes);

    std::string name;
    UUID uuid;
    std::vector<AudioObjectID> processes;
    bool isMixdown = true;
    bool isMono = false;
    // A private tap is seen only by the process that created it.
    bool isPrivate = false;
    CATapMuteBehavior muteBehavior = CATapUnmuted;

    bool operator==(const CATapDescription&) const = default;
};

} // namespace platform::coreaudio
