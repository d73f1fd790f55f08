#include "Audio/TapRender.h"
#include "platform/coreaudio/pipewire/TapCycle.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace ca = platform::coreaudio;
using platform::coreaudio::pipewire::TapCycle;

namespace {

// One processing cycle of a tap node on stereo planes, with the render callback that a process tap
// runs: from the node's input planes to its output planes. Arguments: the quantum in frames, and
// 0 for a steady gain (the usual cycle) or 1 for a gain that changes every cycle, so every cycle ramps.
void tapNodeCycle(benchmark::State& state)
{
    const auto frames = static_cast<uint32_t>(state.range(0));
    const bool ramping = state.range(1) != 0;
    std::vector<std::vector<float>> in(TapCycle::kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(TapCycle::kChannels, std::vector<float>(frames));
    for (auto& plane : in) {
        for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    }
    const TapCycle::Planes input { in[0].data(), in[1].data() };
    const TapCycle::Planes output { out[0].data(), out[1].data() };
    auto shared = std::make_shared<TapShared>(0.5f, TapCycle::kChannels);
    const ca::AudioDeviceIOBlock block
        = [shared](const ca::AudioTimeStamp*, const ca::AudioBufferList* inputList, const ca::AudioTimeStamp*,
              ca::AudioBufferList* outputList,
              const ca::AudioTimeStamp*) { TapRender::render(inputList, outputList, *shared); };
    auto cycle = std::make_unique<TapCycle>();
    cycle->setBlock(&block);

    bool up = false;
    for (auto _ : state) {
        if (ramping) {
            shared->target.store(up ? 1.0f : 0.5f);
            up = !up;
        }
        cycle->run(input, output, frames);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

} // namespace

BENCHMARK(tapNodeCycle)->ArgNames({ "frames", "ramping" })->ArgsProduct({ { 256, 1024 }, { 0, 1 } });
