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
    return { index, sum };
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

// Eight samples at a time (the compiler's portable vector extension), for the steady-gain loop.
typedef float Vec8 __attribute__((vector_size(32)));
typedef std::int32_t Mask8 __attribute__((vector_size(32)));

// A steady gain over a run of samples, written to `out` when kScale: the same samples as the per-frame
// ramp with a step of zero. Gives the input's peak (the levels stay with the caller, in registers).
template <bool kScale>
inline __attribute__((always_inline)) float steadyRun(const float* in, float* out, std::size_t count, float gain)
{
    // four independent peak lanes, so that no comparison waits on the one before it
    constexpr std::size_t kLanes = 8;
    constexpr std::size_t kBlock = 4 * kLanes;
    const Mask8 magnitude = Mask8 {} + 0x7fffffff;
    Vec8 peaks[4] = {};
    std::size_t k = 0;
    for (; k + kBlock <= count; k += kBlock) {
        for (std::size_t v = 0; v < 4; ++v) {
            Vec8 x;
            std::memcpy(&x, in + k + kLanes * v, sizeof x);
            if constexpr (kScale) {
                const Vec8 y = x * gain;
                std::memcpy(out + k + kLanes * v, &y, sizeof y);
            }
            Mask8 bits;
            std::memcpy(&bits, &x, sizeof bits);
            bits &= magnitude;
            Vec8 size;
            std::memcpy(&size, &bits, sizeof size);
            // a NaN never compares greater, so it never gets in
            peaks[v] = peaks[v] < size ? size : peaks[v];
        }
    }
    float peak = 0;
    for (const Vec8& lanes : peaks) {
        for (std::size_t l = 0; l < kLanes; ++l)
            peak = peak < lanes[l] ? lanes[l] : peak;
    }
    for (; k < count; ++k) {
        if constexpr (kScale)
            out[k] = gain * in[k];
        const float size = std::fabs(in[k]);
        peak = peak < size ? size : peak;
    }
    return peak;
}

// Built for AVX2 and for any x86-64; the loader picks one.
__attribute__((target_clones("avx2", "default"))) float scaleSteady(
    const float* in, float* out, std::size_t count, float gain)
{
    return steadyRun<true>(in, out, count, gain);
}

// The peak of a run whose samples are written elsewhere. Built like scaleSteady.
__attribute__((target_clones("avx2", "default"))) float peakOf(const float* in, std::size_t count)
{
    return steadyRun<false>(in, nullptr, count, 1.0f);
}

// Raises the levels with a steady run's input peak. The output's peak is the gain's size times the
// input's: scaling by a non-negative number keeps the order of magnitudes, rounding included.
void raiseSteady(Levels& levels, float inPeak, float gain)
{
    levels.maxIn = std::max(levels.maxIn, inPeak);
    const float outPeak = std::fabs(gain) * inPeak;
    levels.maxOut = levels.maxOut < outPeak ? outPeak : levels.maxOut; // a NaN never gets in
}

// The common layout: one input buffer holds the whole tap with the output buffer's channel count,
// and output channel c plays tap channel c, so both buffers are walked as one interleaved run.
bool playsTapInOrder(const AudioBufferList& input, const TapSpan& tap, UInt32 channelBase, const AudioBuffer& out)
{
    const AudioBuffer& source = input.mBuffers[tap.first];
    return tap.channels == out.mNumberChannels && source.mNumberChannels == tap.channels && source.mData
        && channelBase % tap.channels == 0;
}

void renderInOrder(
    const AudioBuffer& source, const AudioBuffer& out, UInt32 frames, float gain, float step, Levels& levels)
{
    const auto* in = static_cast<const float*>(source.mData);
    auto* samples = static_cast<float*>(out.mData);
    const UInt32 channels = out.mNumberChannels;
    const UInt32 n = std::min(frameCount(source), frames);
    if (step == 0.0f) {
        raiseSteady(levels, scaleSteady(in, samples, std::size_t(n) * channels, gain), gain);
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

// A tap node's layout: the tap as two buffers of one channel each and as long, left then right, played
// to a stereo output buffer in that order.
bool playsStereoPlanes(const AudioBufferList& input, const TapSpan& tap, UInt32 channelBase, const AudioBuffer& out)
{
    if (tap.channels != 2 || out.mNumberChannels != 2 || channelBase % 2 != 0 || tap.first + 1 >= input.mNumberBuffers)
        return false;
    const AudioBuffer& left = input.mBuffers[tap.first];
    const AudioBuffer& right = input.mBuffers[tap.first + 1];
    return left.mNumberChannels == 1 && right.mNumberChannels == 1 && left.mData && right.mData
        && left.mDataByteSize == right.mDataByteSize;
}

// Four frames of one channel at a time, for interleaving two of them.
typedef float Vec4 __attribute__((vector_size(16)));

// A steady gain over two planes, interleaved into `out`: the same samples as the per-frame ramp with a
// step of zero.
void interleaveSteady(const float* left, const float* right, float* out, UInt32 frames, float gain)
{
    UInt32 i = 0;
    for (; i + 4 <= frames; i += 4) {
        Vec4 l;
        Vec4 r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        l *= gain;
        r *= gain;
        const Vec4 first = __builtin_shufflevector(l, r, 0, 4, 1, 5);
        const Vec4 second = __builtin_shufflevector(l, r, 2, 6, 3, 7);
        std::memcpy(out + 2 * i, &first, sizeof first);
        std::memcpy(out + 2 * i + 4, &second, sizeof second);
    }
    for (; i < frames; ++i) {
        out[2 * i] = gain * left[i];
        out[2 * i + 1] = gain * right[i];
    }
}

void renderStereoPlanes(const AudioBuffer& leftBuffer, const AudioBuffer& rightBuffer, const AudioBuffer& out,
    UInt32 frames, float gain, float step, Levels& levels)
{
    const auto* left = static_cast<const float*>(leftBuffer.mData);
    const auto* right = static_cast<const float*>(rightBuffer.mData);
    auto* samples = static_cast<float*>(out.mData);
    const UInt32 n = std::min(frameCount(leftBuffer), frames);
    if (step == 0.0f) {
        raiseSteady(levels, peakOf(left, n), gain);
        raiseSteady(levels, peakOf(right, n), gain);
        interleaveSteady(left, right, samples, n, gain);
    } else {
        float g = gain;
        for (UInt32 i = 0; i < n; ++i) {
            playSample(left[i], g, samples[2 * i], levels);
            playSample(right[i], g, samples[2 * i + 1], levels);
            g += step;
        }
    }
    std::memset(samples + std::size_t(n) * 2, 0, std::size_t(frames - n) * 2 * sizeof(float));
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
        } else if (playsStereoPlanes(*input, tap, channelBase, out)) {
            renderStereoPlanes(
                input->mBuffers[tap.first], input->mBuffers[tap.first + 1], out, frames, g, step, levels);
        } else {
            for (UInt32 c = 0; c < n; ++c)
                renderChannel(*input, tap, (channelBase + c) % tap.channels, out, c, frames, g, step, levels);
        }
        channelBase += n;
        g = t;
    }
    shared.current.store(g, std::memory_order_relaxed);
    raise(shared.peak, levels.maxOut);
    raise(shared.outPeak, levels.maxOut);
    raise(shared.inPeak, levels.maxIn);
}
