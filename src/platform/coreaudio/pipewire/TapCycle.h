#pragma once

#include <array>
#include <cstdint>

namespace platform::coreaudio::pipewire {

// Called once per processing cycle on the audio server's real-time thread, with the tapped sound and the
// output buffer of that same cycle (interleaved 32-bit float). It must not allocate, lock, log or block.
class TapRenderer {
public:
    virtual void render(const float* input, uint32_t inputChannels, uint32_t inputFrames, float* output,
        uint32_t outputChannels, uint32_t outputFrames) noexcept = 0;

protected:
    ~TapRenderer() = default;
};

// What a tap node does in one processing cycle with the planes of its ports (one plane of 32-bit float
// per channel): the renderer gets the tapped sound, and the node plays the difference between the
// rendered sound and what it took in. Kept apart from the server, so that a cycle can be measured alone.
// Touched only on the processing thread.
class TapCycle {
public:
    static constexpr uint32_t kChannels = 2;
    using Planes = std::array<float*, kChannels>;

    // nullptr: the streams at their own level.
    void setRenderer(TapRenderer* renderer) { m_renderer = renderer; }

    // Fills the output planes from the input planes; an input plane may be missing (nullptr).
    void run(const Planes& input, const Planes& output, uint32_t frames) noexcept;

private:
    // The longest stretch handed to the renderer in one call: the server's largest quantum.
    static constexpr uint32_t kMaxFrames = 8192;

    void render(const Planes& input, const Planes& output, uint32_t offset, uint32_t frames) noexcept;

    TapRenderer* m_renderer = nullptr;
    std::array<float, kMaxFrames * kChannels> m_interleavedIn {};
    std::array<float, kMaxFrames * kChannels> m_interleavedOut {};
};

} // namespace platform::coreaudio::pipewire
