// A player that opens a second playback stream some time after its first, as a browser does when a
// second tab starts playing: `pipewire_two_stream_player DELAY_MS`. Both play a 440 Hz tone of peak 0.5.
#include "platform/coreaudio/pipewire/Calls.h"
#include "platform/coreaudio/pipewire/Handles.h"

#include "StereoStream.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace platform::coreaudio::pipewire;

// Frames per second, used for the phase step of the tone.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;

// Its address is handed to the stream as callback data, so a Tone must stay where it is for as
// long as the stream lives.
struct Tone {
    StreamHandle stream;
    Hook hook;
    // In radians, carried from one buffer to the next so that the wave goes on without a jump at
    // the seam.
    double phase = 0;
};

void play(void* data)
{
    auto* tone = static_cast<Tone*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(tone->stream.get());
    // With no free buffer this cycle is skipped and the phase stays put.
    if (!buffer)
        return;
    spa_data& target = buffer->buffer->datas[0];
    auto* samples = static_cast<float*>(target.data);
    const uint32_t stride = kChannels * sizeof(float);
    // Capacity is the upper bound and a nonzero request can only lower it: 8192 bytes hold 1024
    // frames of 8 bytes, a request of 256 gives 256, and a request of 0 fills the buffer.
    uint32_t frames = target.maxsize / stride;
    if (buffer->requested > 0 && buffer->requested < frames)
        frames = static_cast<uint32_t>(buffer->requested);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.5 * std::sin(tone->phase));
        tone->phase += 2 * M_PI * 440.0 / kRate;
        for (uint32_t c = 0; c < kChannels; ++c)
            samples[i * kChannels + c] = value;
    }
    target.chunk->offset = 0;
    target.chunk->stride = static_cast<int32_t>(stride);
    // In bytes, so 256 frames are announced as 2048.
    target.chunk->size = frames * stride;
    pw_stream_queue_buffer(tone->stream.get(), buffer);
}

void open(Tone& tone, pw_loop* loop, const char* name)
{
    // Static because the stream keeps a pointer to this table and calls through it after open()
    // has returned.
    static const pw_stream_events events = [] {
        pw_stream_events e {};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &play;
        return e;
    }();
    tone.stream.reset(pw_stream_new_simple(loop, name,
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", nullptr), &events, &tone));
    connectStereoStream(tone.stream.get(), PW_DIRECTION_OUTPUT);
}

struct Player {
    pw_main_loop* loop = nullptr;
    Tone first;
    Tone second;
};

void openSecond(void* data, uint64_t)
{
    auto* player = static_cast<Player*>(data);
    open(player->second, pw_main_loop_get_loop(player->loop), "second tone");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: pipewire_two_stream_player DELAY_MS\n", stderr);
        return 2;
    }
    const long delay = std::stol(argv[1]);
    pw_init(&argc, &argv);
    // Declared before the player so that it is destroyed after it: the streams need their loop
    // until they are gone.
    std::unique_ptr<pw_main_loop, Releaser<pw_main_loop_destroy>> loop(pw_main_loop_new(nullptr));
    Player player;
    player.loop = loop.get();
    pw_loop* control = pw_main_loop_get_loop(loop.get());
    open(player.first, control, "first tone");
    spa_source* timer = calls::addTimer(control, &openSecond, &player);
    // Nanoseconds must stay below one second, hence the split: 1500 ms become 1 s and 500000000
    // ns.
    calls::armTimer(control, timer, timespec { delay / 1000, (delay % 1000) * 1000000 });
    pw_main_loop_run(loop.get());
    return 0;
}
