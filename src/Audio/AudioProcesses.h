#pragma once

#include "Audio/CoreAudioAccess.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One process object of the audio system.
struct AudioProcess {
    AudioObjectID objectID = 0;
    pid_t pid = -1; // -1 when unreadable
    std::optional<std::string> bundleID;
    bool isRunningOutput = false;
    bool isRunningInput = false;

    bool operator==(const AudioProcess&) const = default;
};

// One application with every process object attributed to it.
struct AudioApp {
    std::string bundleID;
    std::string name;
    pid_t pid = 0;
    std::vector<AudioObjectID> processes;
    bool isPlaying = false;
    bool usesMic = false;

    bool operator==(const AudioApp&) const = default;
};

namespace AudioProcesses {

// Every process object, in the audio system's order, whatever its reads returned.
std::vector<AudioProcess> list();

// The regular applications responsible for the processes, in order of first appearance; processes
// of this program and of accessory or unknown applications are left out.
std::vector<AudioApp> groupByApp(const std::vector<AudioProcess>& processes);

// The pid of the application responsible for the process, or the pid itself when the platform
// cannot tell.
pid_t responsiblePID(pid_t pid);

} // namespace AudioProcesses
