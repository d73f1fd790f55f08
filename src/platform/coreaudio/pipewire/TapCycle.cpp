#include "platform/coreaudio/pipewire/TapCycle.h"

#include <algorithm>
#include <cstring>

namespace platform::coreaudio::pipewire {
namespace {

// Four frames at a time (the compiler's portable vector extension).
typedef float Vec4 __attribute__((vector_size(16)));

// The device hears the streams directly too: plays only what turns them into the rendered sound, in one
// pass that reads the rendered stereo buffer and each input plane once and writes each output plane once.
void playDifference(const float* rendered, const TapCycle::Planes& input, const TapCycle::Planes& output,
    uint32_t offset, uint32_t frames)
{
    static_assert(TapCycle::kChannels == 2);
    const float* takenLeft = input[0] + offset;
    const float* takenRight = input[1] + offset;
    float* left = output[0] + offset;
    float* right = output[1] + offset;
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        Vec4 first, second, x, y;
        std::memcpy(&first, rendered + 2 * i, sizeof first);
        std::memcpy(&second, rendered + 2 * i + 4, sizeof second);
        std::memcpy(&x, takenLeft + i, sizeof x);
        std::memcpy(&y, takenRight + i, sizeof y);
        const Vec4 l = __builtin_shufflevector(first, second, 0, 2, 4, 6) - x;
        const Vec4 r = __builtin_shufflevector(first, second, 1, 3, 5, 7) - y;
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
    }
    for (; i < frames; ++i) {
        left[i] = rendered[2 * i] - takenLeft[i];
        right[i] = rendered[2 * i + 1] - takenRight[i];
    }
}

} // namespace

void TapCycle::run(const Planes& input, const Planes& output, uint32_t frames) noexcept
{
    const bool tapped = std::all_of(input.begin(), input.end(), [](const float* plane) { return plane; });
    if (!m_block || !tapped) {
        for (float* plane : output)
            std::memset(plane, 0, frames * sizeof(float));
        return;
    }
    for (uint32_t offset = 0; offset < frames; offset += kMaxFrames)
        render(input, output, offset, std::min(kMaxFrames, frames - offset));
}

void TapCycle::render(const Planes& input, const Planes& output, uint32_t offset, uint32_t frames) noexcept
{
    const auto planeBytes = static_cast<UInt32>(frames * sizeof(float));
    std::array<AudioBuffer, kChannels> taken;
    for (uint32_t c = 0; c < kChannels; ++c)
        taken[c] = AudioBuffer { 1, planeBytes, input[c] + offset };
    // One stereo buffer rather than one per plane: a gain change ramps over the first output buffer only,
    // and both channels must ramp.
    AudioBuffer rendered { kChannels, kChannels * planeBytes, m_rendered.data() };
    const AudioBufferList inputList { kChannels, taken.data() };
    AudioBufferList outputList { 1, &rendered };
    AudioTimeStamp time;
    time.mSampleTime = m_sampleTime;
    (*m_block)(&time, &inputList, &time, &outputList, &time);
    m_sampleTime += frames;
    playDifference(m_rendered.data(), input, output, offset, frames);
}

} // namespace platform::coreaudio::pipewire
