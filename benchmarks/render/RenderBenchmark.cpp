/*
 * Measures what one call of TapRender::render costs and sets it against a memcpy between the same
 * two buffers. The library's loop picks the iteration count and the copy loop repeats it, so both
 * totals divide by the same number. The counters come from the function's own clock readings, the
 * byte rate from the library's timing.
 */
#include "Audio/TapRender.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

using platform::coreaudio::AudioBuffer;
using platform::coreaudio::AudioBufferList;

namespace {

constexpr unsigned kFrames = 512;
constexpr unsigned kChannels = 2;
// 512 frames * 2 channels * 4-byte floats = 4096 bytes, interleaved in one buffer.
constexpr unsigned kBytes = kFrames * kChannels * sizeof(float);

// One render callback on a 512-frame stereo buffer, timed against a plain copy of the same bytes in
// the same run. Argument 0: a steady gain (the usual cycle); 1: a gain that changes every cycle, so
// every buffer ramps.
void renderStereo512(benchmark::State& state)
{
    std::vector<float> in(kFrames * kChannels);
    std::vector<float> out(kFrames * kChannels);
    // A sawtooth repeating every 97 samples, from -0.5 to just under 0.5.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    AudioBuffer inBuffer { kChannels, kBytes, in.data() };
    AudioBuffer outBuffer { kChannels, kBytes, out.data() };
    const AudioBufferList input { 1, &inBuffer };
    AudioBufferList output { 1, &outBuffer };
    TapShared shared(0.5f, kChannels);
    const bool ramping = state.range(0) != 0;

    const auto renderStart = std::chrono::steady_clock::now();
    bool up = false;
    for (auto _ : state) {
        if (ramping) {
            // Stores 0.5, 1.0, 0.5 and so on, so consecutive cycles never see the same target; the
            // store's cost counts towards the render time.
            shared.target.store(up ? 1.0f : 0.5f);
            up = !up;
        }
        TapRender::render(&input, &output, shared);
        // Together these two keep the compiler from dropping writes to a buffer nothing reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double renderNs
        = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - renderStart).count();

    // Runs after the library's loop has ended, so the copies stay out of its reported time.
    const auto copyStart = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        std::memcpy(out.data(), in.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double copyNs
        = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - copyStart).count();

    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_buffer"] = renderNs / iterations;
    state.counters["memcpy_ns_per_buffer"] = copyNs / iterations;
    state.counters["vs_memcpy"] = copyNs > 0 ? renderNs / copyNs : 0.0;
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

BENCHMARK(renderStereo512)->ArgName("ramping")->Arg(0)->Arg(1);
