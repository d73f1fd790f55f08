#pragma once

#include "Audio/AudioProcesses.h"
#include "Audio/CoreAudioAccess.h"
#include "integration/AudioSession.h"

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Keeps Qt's event loop running until the condition holds or the time is up; returns the condition.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        runEventLoop(std::chrono::milliseconds(20));
    }
    return true;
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
