// Measures how many processing cycles sound takes from a player to the speakers' monitor.
//   pipewire_cycle_probe play            plays, in every sample of a cycle, that cycle's number
//   pipewire_cycle_probe record SECONDS  records the speakers' monitor and prints the most frequent
//                                        difference between the cycle a sample arrives in and the one it was
//                                        played in: "cycles N in COUNT of ALL"
// Both run in one graph: a cycle starts at the same time for every node, so the difference in start times
// counts whole quanta (the session's quantum is fixed).
#include "platform/coreaudio/pipewire/Calls.h"
#include "platform/coreaudio/pipewire/Handles.h"

#include "platform/coreaudio/pipewire/StereoStream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace platform::coreaudio::pipewire;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr int64_t kQuantum = 1024;
constexpr int64_t kRange = 1 << 20;
constexpr double kScale = kRange;
constexpr int64_t kUnitNanoseconds = 100000;
constexpr double kUnitsPerQuantum = kQuantum * 1e9 / kUnitNanoseconds / kRate;
constexpr int kMaxDifference = 64;

struct Probe {
    StreamHandle stream;
    bool playing = false;
    std::array<std::atomic<uint64_t>, kMaxDifference> differences {};
    std::atomic<uint64_t> measured { 0 };
};

// The start of the current cycle, which every node of the graph sees alike, in units of 0.1 ms.
int64_t cycleStart(pw_stream* stream)
{
    pw_time time {};
    pw_stream_get_time_n(stream, &time, sizeof(time));
    return (time.now / kUnitNanoseconds) % kRange;
}

void play(Probe& probe, pw_buffer* buffer)
{
    spa_data& target = buffer->buffer->datas[0];
    const uint32_t stride = kChannels * sizeof(float);
    uint32_t frames = target.maxsize / stride;
    if (buffer->requested > 0 && buffer->requested < frames)
        frames = static_cast<uint32_t>(buffer->requested);
    // Never 0, so that silence is never taken for a stamp.
    const auto stamp = static_cast<float>(static_cast<double>(cycleStart(probe.stream.get()) + 1) / kScale);
    std::fill_n(static_cast<float*>(target.data), frames * kChannels, stamp);
    target.chunk->offset = 0;
    target.chunk->stride = static_cast<int32_t>(stride);
    target.chunk->size = frames * stride;
}

void record(Probe& probe, pw_buffer* buffer)
{
    const spa_data& source = buffer->buffer->datas[0];
    if (source.chunk->size < sizeof(float))
        return;
    const float value = *static_cast<const float*>(SPA_PTROFF(source.data, source.chunk->offset, void));
    if (value <= 0)
        return;
    const auto played = static_cast<int64_t>(std::lround(value * kScale)) - 1;
    const int64_t arrived = cycleStart(probe.stream.get());
    const auto difference = std::lround(static_cast<double>((arrived - played + kRange) % kRange) / kUnitsPerQuantum);
    if (difference < kMaxDifference)
        probe.differences[static_cast<std::size_t>(difference)]++;
    probe.measured++;
}

void process(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(probe->stream.get());
    if (!buffer)
        return;
    if (probe->playing)
        play(*probe, buffer);
    else
        record(*probe, buffer);
    pw_stream_queue_buffer(probe->stream.get(), buffer);
}

void quit(void* data, uint64_t)
{
    pw_main_loop_quit(static_cast<pw_main_loop*>(data));
}

} // namespace

int main(int argc, char** argv)
{
    const bool playing = argc == 2 && std::strcmp(argv[1], "play") == 0;
    const bool recording = argc == 3 && std::strcmp(argv[1], "record") == 0;
    if (!playing && !recording) {
        std::fputs("usage: pipewire_cycle_probe play | record SECONDS\n", stderr);
        return 2;
    }
    pw_init(&argc, &argv);
    std::unique_ptr<pw_main_loop, Releaser<pw_main_loop_destroy>> loop(pw_main_loop_new(nullptr));
    pw_loop* control = pw_main_loop_get_loop(loop.get());
    Probe probe;
    probe.playing = playing;
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &process;
        return e;
    }();
    auto* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    if (recording) {
        pw_properties_set(props, PW_KEY_TARGET_OBJECT, "test-speakers");
        pw_properties_set(props, "stream.capture.sink", "true");
    }
    probe.stream.reset(
        pw_stream_new_simple(control, playing ? "cycle player" : "cycle recorder", props, &events, &probe));
    connectStereoStream(probe.stream.get(), playing ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT);
    if (recording) {
        spa_source* timer = calls::addTimer(control, &quit, loop.get());
        calls::armTimer(control, timer, timespec { std::stol(argv[2]), 0 });
    }
    pw_main_loop_run(loop.get());
    if (recording) {
        std::size_t mode = 0;
        for (std::size_t i = 1; i < probe.differences.size(); ++i) {
            if (probe.differences[i] > probe.differences[mode])
                mode = i;
        }
        std::printf("cycles %zu in %lu of %lu\n", mode, static_cast<unsigned long>(probe.differences[mode].load()),
            static_cast<unsigned long>(probe.measured.load()));
    }
    probe.stream.reset();
    return 0;
}
