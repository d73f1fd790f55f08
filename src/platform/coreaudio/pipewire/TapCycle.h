#pragma once

#include "platform/coreaudio/CoreAudioTypes.h"

#include <array>
#include <cstdint>

namespace platform::coreaudio::pipewire {

// What a tap node does in one processing cycle with the planes of its ports (one plane of 32-bit float
// per channel): the IOProc block gets the node's input planes as the tapped sound and renders, and the
// node plays the difference between the rendered sound and what it took in. Kept apart from the server,
// so that a cycle can be measured and tested alone. Touched only on the processing thread.
class TapCycle {
public:
    static constexpr uint32_t kChannels = 2;
    using Planes = std::array<float*, kChannels>;

    // nullptr: the streams at their own level. The block must outlive its use here.
    void setBlock(const AudioDeviceIOBlock* block) { m_block = block; }

    // Fills the output planes from the input planes; an input plane may be missing (nullptr).
    void run(const Planes& input, const Planes& output, uint32_t frames) noexcept;

private:
    // The longest stretch handed to the block in one call: the server's largest quantum.
    static constexpr uint32_t kMaxFrames = 8192;

    void render(const Planes& input, const Planes& output, uint32_t offset, uint32_t frames) noexcept;

    const AudioDeviceIOBlock* m_block = nullptr;
    Float64 m_sampleTime = 0;
    std::array<float, kMaxFrames * kChannels> m_rendered {};
};

} // namespace platform::coreaudio::pipewire
