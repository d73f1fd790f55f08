#include "Audio/TapRender.h"

#include <cmath>
#include <cstring>

using platform::coreaudio::AudioBuffer;
using platform::coreaudio::AudioBufferList;
using platform::coreaudio::UInt32;

namespace {

UInt32 frameCount(const AudioBuffer& buffer)
{
    const UInt32 bytesPerFrame = 4 * buffer.mNumberChannels;
    return bytesPerFrame == 0 || buffer.mDataByteSize < bytesPerFrame ? 0 : buffer.mDataByteSize / bytesPerFrame;
}

// Where the tap's streams start in the input (they come last) and how many channels they hold.
struct TapSpan {
    UInt32 first = 0;
    UInt32 channels = 0;
};

TapSpan locateTap(const AudioBufferList* input, UInt32 tapChannels)
{
    if (!input || input->mNumberBuffers == 0 || tapChannels == 0)
        return {};
    UInt32 index = input->mNumberBuffers - 1;
    UInt32 sum = 0;
    for (;;) {
        sum += input->mBuffers[index].mNumberChannels;
        if (sum >= tapChannels || index == 0)
            break;
        --index;
    }
    return {index, sum};
}

struct Levels {
    float maxIn = 0;
    float maxOut = 0;
};

// Writes tap channel `s` (counted from the first tap buffer) to channel `c` of the output buffer.
void renderChannel(const AudioBufferList& input, const TapSpan& tap, UInt32 s, const AudioBuffer& out, UInt32 c,
    UInt32 frames, float gain, float step, Levels& levels)
{
    UInt32 index = tap.first;
    while (index < input.mNumberBuffers && s >= input.mBuffers[index].mNumberChannels) {
        s -= input.mBuffers[index].mNumberChannels;
        ++index;
    }
    if (index >= input.mNumberBuffers || !input.mBuffers[index].mData)
        return;
    const AudioBuffer& source = input.mBuffers[index];
    const auto* in = static_cast<const float*>(source.mData);
    auto* samples = static_cast<float*>(out.mData);
    const UInt32 inChannels = source.mNumberChannels;
    const UInt32 outChannels = out.mNumberChannels;
    const UInt32 n = std::min(frameCount(source), frames);
    float g = gain;
    for (UInt32 i = 0; i < n; ++i) {
        const float x = in[i * inChannels + s];
        const float y = g * x;
        samples[i * outChannels + c] = y;
        levels.maxIn = std::max(levels.maxIn, std::fabs(x));
        levels.maxOut = std::max(levels.maxOut, std::fabs(y));
        g += step;
    }
    for (UInt32 i = n; i < frames; ++i)
        samples[i * outChannels + c] = 0;
}

// Raises a peak cell; a NaN never compares greater, so it never gets in.
void raise(std::atomic<float>& cell, float value)
{
    if (value > cell.load(std::memory_order_relaxed))
        cell.store(value, std::memory_order_relaxed);
}

} // namespace

void TapRender::render(const AudioBufferList* input, AudioBufferList* output, TapShared& shared) noexcept
{
    if (!output)
        return;
    const TapSpan tap = locateTap(input, shared.tapChannels.load(std::memory_order_relaxed));
    float g = shared.current.load(std::memory_order_relaxed);
    const float t = shared.target.load(std::memory_order_relaxed);
    Levels levels;
    UInt32 channelBase = 0;
    for (UInt32 b = 0; b < output->mNumberBuffers; ++b) {
        AudioBuffer& out = output->mBuffers[b];
        if (out.mNumberChannels == 0 || !out.mData)
            continue;
        const UInt32 n = out.mNumberChannels;
        const UInt32 frames = frameCount(out);
        if (tap.channels == 0 || tap.first >= input->mNumberBuffers) {
            std::memset(out.mData, 0, out.mDataByteSize);
            channelBase += n;
            continue;
        }
        const float step = frames == 0 ? 0.0f : (t - g) / static_cast<float>(frames);
        for (UInt32 c = 0; c < n; ++c)
            renderChannel(*input, tap, (channelBase + c) % tap.channels, out, c, frames, g, step, levels);
        channelBase += n;
        g = t;
    }
    shared.current.store(g, std::memory_order_relaxed);
    raise(shared.peak, levels.maxOut);
    raise(shared.inPeak, levels.maxIn);
}
