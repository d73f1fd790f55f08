/*
 * Runs a tap as two PipeWire streams: a virtual sink that captures, and a playback stream that
 * plays the rendered sound minus the captured one. The constructor makes only the sink;
 * streaming() can't become true before connectPlayback() has added the other. Each cycle starts in
 * the sink's process callback, which fills a playback buffer and then triggers the playback
 * stream. The main thread changes what that callback uses by writing the pending fields and
 * waiting until the processing thread has copied them, so a stream or renderer can be destroyed
 * after it was swapped out.
 */
#include "platform/coreaudio/pipewire/TapStreams.h"

#include "platform/coreaudio/pipewire/Calls.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::coreaudio::pipewire {
namespace {

constexpr uint32_t kBytesPerSample = sizeof(float);

// Base table that both streams copy. Playback adds no process callback, because its buffers are
// filled from the sink's callback.
const pw_stream_events kCaptureEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    return events;
}();

PropertiesHandle streamProperties(const std::string& name, const std::string& group)
{
    PropertiesHandle props(pw_properties_new(nullptr, nullptr));
    pw_properties_set(props.get(), PW_KEY_MEDIA_TYPE, "Audio");
    pw_properties_set(props.get(), PW_KEY_NODE_NAME, name.c_str());
    pw_properties_set(props.get(), PW_KEY_NODE_DESCRIPTION, name.c_str());
    pw_properties_set(props.get(), PW_KEY_NODE_GROUP, group.c_str());
    pw_properties_set(props.get(), PW_KEY_NODE_LINK_GROUP, group.c_str());
    return props;
}

// Interleaved stereo float at the graph's own rate, so the server never resamples between the two nodes.
const spa_pod* stereoFormat(spa_pod_builder& builder)
{
    // The rate stays zero, which the builder leaves out of the format, so it is open to whatever
    // the graph runs at.
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = TapStreams::kChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

bool connectStream(pw_stream* stream, spa_direction direction, pw_stream_flags extraFlags)
{
    // The format is built inside this buffer and params points into it, so it has to live until
    // pw_stream_connect() returns.
    std::array<uint8_t, 1024> buffer {};
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer.data(), static_cast<uint32_t>(buffer.size()));
    const spa_pod* params[] = { stereoFormat(builder) };
    // Linked by us, not by the session manager: the tap is in place as soon as the server made its nodes.
    const auto flags
        = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS | extraFlags);
    // Success only means that the request was accepted; later failures arrive through the state
    // callbacks.
    return pw_stream_connect(stream, direction, PW_ID_ANY, flags, params, 1) >= 0;
}

std::optional<uint32_t> nodeIdOf(pw_stream* stream)
{
    if (stream == nullptr)
        return std::nullopt;
    const auto id = pw_stream_get_node_id(stream);
    // The id is invalid until the server has created the node, so callers have to ask again after
    // running the loop.
    return id == SPA_ID_INVALID ? std::nullopt : std::optional<uint32_t>(id);
}

void subtractInput(float* output, const float* input, uint32_t samples)
{
    for (uint32_t i = 0; i < samples; ++i)
        output[i] -= input[i];
}

} // namespace

TapStreams::TapStreams(pw_core* core, pw_loop* dataLoop, const std::string& sinkName, const std::string& group)
    : m_dataLoop(dataLoop)
    , m_group(group)
{
    auto props = streamProperties(sinkName, group);
    // A virtual sink is never chosen as the default output.
    pw_properties_set(props.get(), PW_KEY_MEDIA_CLASS, "Audio/Sink/Virtual");
    pw_properties_set(props.get(), PW_KEY_NODE_VIRTUAL, "true");
    // pw_stream_new() takes ownership of the properties, hence release().
    m_capture.reset(pw_stream_new(core, sinkName.c_str(), props.release()));
    if (!m_capture) {
        m_failed = true;
        return;
    }
    // Static because the listener keeps a pointer to the table instead of a copy.
    static const pw_stream_events events = [] {
        pw_stream_events e = kCaptureEvents;
        e.state_changed = &TapStreams::onCaptureState;
        e.process = &TapStreams::onCaptureProcess;
        return e;
    }();
    pw_stream_add_listener(m_capture.get(), m_captureHook.get(), &events, this);
    // Connecting comes after adding the listener, so that no state change is missed.
    m_failed = !connectStream(m_capture.get(), PW_DIRECTION_INPUT, PW_STREAM_FLAG_NONE);
}

TapStreams::~TapStreams()
{
    // Playback goes before the sink, since the sink's callback is what uses the playback stream.
    m_links.clear();
    disconnectPlayback();
    // Destroying the sink stream removes it from the processing thread before it returns.
    m_captureHook.reset();
    m_capture.reset();
}

std::optional<uint32_t> TapStreams::sinkNodeId() const
{
    return nodeIdOf(m_capture.get());
}

std::optional<uint32_t> TapStreams::playbackNodeId() const
{
    return nodeIdOf(m_playback.get());
}

bool TapStreams::connectPlayback(pw_core* core, const std::string& streamName, const std::string& targetNodeName)
{
    // A tap has at most one playback stream, so a second call replaces the first, and a failed
    // call leaves none.
    disconnectPlayback();
    auto props = streamProperties(streamName, m_group);
    pw_properties_set(props.get(), PW_KEY_MEDIA_CATEGORY, "Playback");
    pw_properties_set(props.get(), PW_KEY_TARGET_OBJECT, targetNodeName.c_str());
    pw_properties_set(props.get(), PW_KEY_NODE_DONT_RECONNECT, "true");
    m_playback.reset(pw_stream_new(core, streamName.c_str(), props.release()));
    if (!m_playback)
        return false;
    static const pw_stream_events events = [] {
        pw_stream_events e = kCaptureEvents;
        e.state_changed = &TapStreams::onPlaybackState;
        return e;
    }();
    pw_stream_add_listener(m_playback.get(), m_playbackHook.get(), &events, this);
    // Triggered from the sink's process callback instead of being scheduled on its own.
    if (!connectStream(m_playback.get(), PW_DIRECTION_OUTPUT, PW_STREAM_FLAG_TRIGGER)) {
        // The processing thread was never given this stream, so it can be destroyed without a
        // sync.
        m_playbackHook.reset();
        m_playback.reset();
        return false;
    }
    // Published only once connected; from the next cycle on, process() fills and triggers it.
    m_pendingPlayback = m_playback.get();
    syncWithProcessing();
    return true;
}

void TapStreams::disconnectPlayback()
{
    if (!m_playback)
        return;
    // The order matters: process() may be using the stream until the sync returns, and destroying
    // it earlier would leave m_rtPlayback dangling.
    m_pendingPlayback = nullptr;
    syncWithProcessing();
    m_playbackHook.reset();
    m_playback.reset();
    // With the hook gone no callback reports this change, so the state is reset by hand.
    m_playbackState = PW_STREAM_STATE_UNCONNECTED;
}

void TapStreams::setRenderer(TapRenderer* renderer)
{
    m_pendingRenderer = renderer;
    syncWithProcessing();
}

void TapStreams::syncWithProcessing()
{
    // Blocks until the processing thread has run applyPending(), between two of its cycles.
    calls::invoke(m_dataLoop, &TapStreams::applyPending, this);
}

int TapStreams::applyPending(spa_loop*, bool, uint32_t, const void*, size_t, void* userData)
{
    auto* self = static_cast<TapStreams*>(userData);
    // Both fields are copied whichever one changed; the other pending field still holds its last
    // value, so it stays as it was.
    self->m_rtPlayback = self->m_pendingPlayback;
    self->m_rtRenderer = self->m_pendingRenderer;
    return 0;
}

void TapStreams::onCaptureState(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* self = static_cast<TapStreams*>(data);
    self->m_captureState = state;
    // A failure sticks: later state changes, or a new playback stream, do not clear it.
    self->m_failed = self->m_failed || state == PW_STREAM_STATE_ERROR;
}

void TapStreams::onPlaybackState(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* self = static_cast<TapStreams*>(data);
    self->m_playbackState = state;
    self->m_failed = self->m_failed || state == PW_STREAM_STATE_ERROR;
}

bool TapStreams::streaming() const
{
    return m_captureState == PW_STREAM_STATE_STREAMING && m_playback && m_playbackState == PW_STREAM_STATE_STREAMING;
}

void TapStreams::onCaptureProcess(void* data)
{
    static_cast<TapStreams*>(data)->process();
}

void TapStreams::process()
{
    // Either dequeue may return null when no buffer is ready. Without a playback stream the
    // captured buffer is simply handed back.
    pw_buffer* in = pw_stream_dequeue_buffer(m_capture.get());
    pw_stream* playback = m_rtPlayback;
    pw_buffer* out = playback ? pw_stream_dequeue_buffer(playback) : nullptr;
    if (out)
        fill(in, out);
    // Given back only after fill(), which reads straight from this buffer.
    if (in)
        pw_stream_queue_buffer(m_capture.get(), in);
    // Queued before the trigger, so that the playback stream finds this cycle's sound when it
    // runs.
    if (out)
        pw_stream_queue_buffer(playback, out);
    if (playback)
        pw_stream_trigger_process(playback);
}

void TapStreams::fill(pw_buffer* in, pw_buffer* out)
{
    spa_data& target = out->buffer->datas[0];
    constexpr uint32_t stride = kChannels * kBytesPerSample;
    if (target.data == nullptr || target.chunk == nullptr)
        return;
    // A frame is 2 channels of 4 bytes, so the stride is 8 and a buffer of 8192 bytes holds 1024
    // frames.
    const uint32_t capacity = target.maxsize / stride;

    const float* source = nullptr;
    uint32_t inputFrames = 0;
    if (in && in->buffer->n_datas > 0) {
        const spa_data& data = in->buffer->datas[0];
        if (data.data != nullptr && data.chunk != nullptr) {
            // Offset and size are clamped to the mapped memory, offset first so that the
            // subtraction can't wrap. With maxsize 8192, offset 16 and size 8192, the size becomes
            // 8176, or 1022 frames.
            const uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            const uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
            source = static_cast<const float*>(SPA_PTROFF(data.data, offset, void));
            inputFrames = size / stride;
        }
    }
    // One output frame per tapped frame; without input, the cycle's requested length of silence.
    const auto requested = static_cast<uint32_t>(std::min<uint64_t>(out->requested, capacity));
    // 1024 tapped frames with room for 512 give 512; no tapped frames and a request of 256 give
    // 256.
    const uint32_t frames = inputFrames > 0 ? std::min(inputFrames, capacity) : requested;

    auto* output = static_cast<float*>(target.data);
    // The source can be set while inputFrames is 0. The renderer then still runs for the requested
    // length, and nothing is subtracted.
    if (m_rtRenderer && source) {
        m_rtRenderer->render(source, kChannels, inputFrames, output, kChannels, frames);
        // The device hears the streams directly too: add only what turns them into the rendered sound.
        subtractInput(output, source, std::min(frames, inputFrames) * kChannels);
    } else {
        // Silence is the right difference here: the directly playing streams are heard unchanged.
        std::memset(output, 0, static_cast<size_t>(frames) * stride);
    }
    target.chunk->offset = 0;
    target.chunk->stride = static_cast<int32_t>(stride);
    target.chunk->size = frames * stride;
}

} // namespace platform::coreaudio::pipewire
