#pragma once

#include "Audio/AudioProcesses.h"
#include "Audio/CoreAudioAccess.h"
#include "integration/AudioSession.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// The audio tests' wait for a condition: five seconds unless told otherwise.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return spinUntil(condition, timeout);
}

// The process object of a pid in the audio system's process list.
inline std::optional<AudioProcess> processOf(qint64 pid)
{
    for (const auto& process : AudioProcesses::list()) {
        if (process.pid == pid)
            return process;
    }
    return std::nullopt;
}

inline std::optional<std::string> defaultOutputUID()
{
    return CoreAudioRead::readString(defaultOutputDevice(), platform::coreaudio::kAudioDevicePropertyDeviceUID);
}

} // namespace testsupport
