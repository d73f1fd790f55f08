#include "platform/coreaudio/pipewire/TapCycle.h"

#include <algorithm>
#include <cstring>

namespace platform::coreaudio::pipewire {

void TapCycle::run(const Planes& input, const Planes& output, uint32_t frames) noexcept
{
    const bool tapped = std::all_of(input.begin(), input.end(), [](const float* plane) { return plane; });
    if (!m_renderer || !tapped) {
        for (float* plane : output)
            std::memset(plane, 0, frames * sizeof(float));
        return;
    }
    for (uint32_t offset = 0; offset < frames; offset += kMaxFrames)
        render(input, output, offset, std::min(kMaxFrames, frames - offset));
}

void TapCycle::render(const Planes& input, const Planes& output, uint32_t offset, uint32_t frames) noexcept
{
    // Channel by channel, so each loop reads or writes one plane straight through.
    for (uint32_t c = 0; c < kChannels; ++c) {
        const float* plane = input[c] + offset;
        float* interleaved = m_interleavedIn.data() + c;
        for (uint32_t i = 0; i < frames; ++i)
            interleaved[i * kChannels] = plane[i];
    }
    m_renderer->render(m_interleavedIn.data(), kChannels, frames, m_interleavedOut.data(), kChannels, frames);
    // The device hears the streams directly too: play only what turns them into the rendered sound.
    for (uint32_t c = 0; c < kChannels; ++c) {
        const float* taken = m_interleavedIn.data() + c;
        const float* rendered = m_interleavedOut.data() + c;
        float* plane = output[c] + offset;
        for (uint32_t i = 0; i < frames; ++i)
            plane[i] = rendered[i * kChannels] - taken[i * kChannels];
    }
}

} // namespace platform::coreaudio::pipewire
