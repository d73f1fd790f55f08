#include "Audio/TapRender.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Writes one sample scaled by the gain and raises the levels with it.
inline void playSample(float x, float gain, float& out, Levels& levels)
{
    const float y = gain * x;
    out = y;
    levels.maxIn = std::max(levels.maxIn, std::fabs(x));
    levels.maxOut = std::max(levels.maxOut, std::fabs(y));
}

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
        playSample(in[i * inChannels + s], g, samples[i * outChannels + c], levels);
        g += step;
    }
    for (UInt32 i = n; i < frames; ++i)
        samples[i * outChannels + c] = 0;
}

// Four samples at a time (the compiler's portable vector extension), for the steady-gain loop.
typedef float Vec4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

Vec4 load4(const float* p)
{
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Vec4 v)
{
    std::memcpy(p, &v, sizeof v);
}

Vec4 abs4(Vec4 v)
{
    const Mask4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Mask4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= magnitude;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Raises each lane of the peak to the sample where the sample is greater; a NaN never compares
// greater, so it never gets in.
Vec4 raise4(Vec4 peak, Vec4 sample)
{
    return peak < sample ? sample : peak;
}

void foldInto(float& level, Vec4 peak)
{
    for (int l = 0; l < 4; ++l)
        level = level < peak[l] ? peak[l] : level;
}

// A steady gain over a run of samples: the same result as the per-frame ramp with a step of zero.
void scaleSteady(const float* in, float* out, std::size_t count, float gain, Levels& levels)
{
    // Four independent peak lanes per side, so that no comparison waits on the one before it.
    constexpr std::size_t kBlock = 16;
    const Vec4 g = {gain, gain, gain, gain};
    Vec4 peakIn[4] = {};
    Vec4 peakOut[4] = {};
    std::size_t k = 0;
    for (; k + kBlock <= count; k += kBlock) {
        for (std::size_t v = 0; v < 4; ++v) {
            const Vec4 x = load4(in + k + 4 * v);
            const Vec4 y = g * x;
            store4(out + k + 4 * v, y);
            peakIn[v] = raise4(peakIn[v], abs4(x));
            peakOut[v] = raise4(peakOut[v], abs4(y));
        }
    }
    for (std::size_t v = 0; v < 4; ++v) {
        foldInto(levels.maxIn, peakIn[v]);
        foldInto(levels.maxOut, peakOut[v]);
    }
    for (; k < count; ++k)
        playSample(in[k], gain, out[k], levels);
}

// The common layout: one input buffer holds the whole tap with the output buffer's channel count,
// and output channel c plays tap channel c, so both buffers are walked as one interleaved run.
bool playsTapInOrder(const AudioBufferList& input, const TapSpan& tap, UInt32 channelBase, const AudioBuffer& out)
{
    const AudioBuffer& source = input.mBuffers[tap.first];
    return tap.channels == out.mNumberChannels && source.mNumberChannels == tap.channels && source.mData
        && channelBase % tap.channels == 0;
}

void renderInOrder(const AudioBuffer& source, const AudioBuffer& out, UInt32 frames, float gain, float step, Levels& levels)
{
    const auto* in = static_cast<const float*>(source.mData);
    auto* samples = static_cast<float*>(out.mData);
    const UInt32 channels = out.mNumberChannels;
    const UInt32 n = std::min(frameCount(source), frames);
    if (step == 0.0f) {
        scaleSteady(in, samples, std::size_t(n) * channels, gain, levels);
    } else {
        float g = gain;
        for (UInt32 i = 0; i < n; ++i) {
            for (UInt32 c = 0; c < channels; ++c)
                playSample(in[i * channels + c], g, samples[i * channels + c], levels);
            g += step;
        }
    }
    std::memset(samples + std::size_t(n) * channels, 0, std::size_t(frames - n) * channels * sizeof(float));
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
        if (playsTapInOrder(*input, tap, channelBase, out)) {
            renderInOrder(input->mBuffers[tap.first], out, frames, g, step, levels);
        } else {
            for (UInt32 c = 0; c < n; ++c)
                renderChannel(*input, tap, (channelBase + c) % tap.channels, out, c, frames, g, step, levels);
        }
        channelBase += n;
        g = t;
    }
    shared.current.store(g, std::memory_order_relaxed);
    raise(shared.peak, levels.maxOut);
    raise(shared.inPeak, levels.maxIn);
}
