#pragma once

#include "Audio/CoreAudioAccess.h"
#include "Audio/TapShared.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}

// One application's tap: a process tap over its process objects (their own output silenced while
// it is read), a private aggregate device of the output device and that tap, and an IOProc that
// plays the tapped sound with a gain. Running from construction until stop() or destruction.
class ProcessTap final {
public:
    // Twice the 2.0 the boost reaches, so no level the model sets is cut; a stray saved volume stops at +12 dB.
    static constexpr float kMaxGain = 4.0f;

    // Creates and starts everything; throws CAError after destroying whatever it had created.
    ProcessTap(std::vector<AudioObjectID> processes, std::string outputUID, float gain);
    ~ProcessTap();
    ProcessTap(const ProcessTap&) = delete;
    ProcessTap& operator=(const ProcessTap&) = delete;

    // Stops and destroys the audio objects, in reverse order of creation; safe to call again.
    void stop();
    // The gain the render callback ramps to next, clamped to [0, kMaxGain] with NaN as 0.
    void setGain(float gain);
    // Makes the standing tap take in these processes instead, without ever being absent meanwhile.
    // False (the tap unchanged) when the audio system refuses.
    bool setProcesses(std::vector<AudioObjectID> processes);

    const std::vector<AudioObjectID>& processes() const { return m_processes; }
    const std::string& outputUID() const { return m_outputUID; }
    TapShared& shared() const { return *m_shared; }

    AudioObjectID tapID() const { return m_tapID; }
    AudioObjectID aggregateID() const { return m_aggregateID; }
    std::optional<platform::coreaudio::AudioDeviceIOProcID> procID() const { return m_procID; }

private:
    void start();

    std::vector<AudioObjectID> m_processes;
    const std::string m_outputUID;
    // Held by the IOProc block too, so the cells outlive the last callback.
    const std::shared_ptr<TapShared> m_shared;
    // The tap description's UUID, by which the aggregate device names the tap.
    std::optional<platform::coreaudio::UUID> m_tapUUID;
    AudioObjectID m_tapID = 0;
    AudioObjectID m_aggregateID = 0;
    std::optional<platform::coreaudio::AudioDeviceIOProcID> m_procID;
    const std::shared_ptr<platform::dispatch::Queue> m_queue;
};
