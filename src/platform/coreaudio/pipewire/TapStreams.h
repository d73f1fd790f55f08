#pragma once

#include "platform/coreaudio/pipewire/Handles.h"
#include "platform/coreaudio/pipewire/TapLinks.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::coreaudio::pipewire {

// Called once per processing cycle on the audio server's real-time thread, with the tapped sound and the
// output buffer of that same cycle (interleaved 32-bit float). It must not allocate, lock, log or block.
class TapRenderer {
public:
    virtual void render(const float* input, uint32_t inputChannels, uint32_t inputFrames, float* output,
        uint32_t outputChannels, uint32_t outputFrames) noexcept = 0;

protected:
    ~TapRenderer() = default;
};

// The two nodes of one tap: a virtual sink that the tapped streams are linked into and a playback stream
// to the output device, in one node group (one driver, one cycle) and one link group (the session manager
// never links our own output back into the tap). The sink's process callback hands its buffer and the
// playback buffer to the renderer and then triggers the playback stream, so nothing is queued in between.
//
// The tapped streams are never moved: they keep playing to the device directly, and the tap plays the
// difference between the rendered sound and what it took in, so the device hears exactly the rendered
// sound. Linking a stream in or out of the tap therefore never leaves it unheard or heard twice, and a
// tap without a renderer (or a cycle it misses) is simply the stream at its own level.
class TapStreams {
public:
    static constexpr uint32_t kChannels = 2;

    // Creates and connects the sink named `sinkName`; check failed() and sinkNodeId() afterwards.
    TapStreams(pw_core* core, pw_loop* dataLoop, const std::string& sinkName, const std::string& group);
    ~TapStreams();
    TapStreams(const TapStreams&) = delete;
    TapStreams& operator=(const TapStreams&) = delete;

    bool failed() const { return m_failed; }
    // The sink's node id, once the server has created it.
    std::optional<uint32_t> sinkNodeId() const;
    // The playback stream's node id, once the server has created it.
    std::optional<uint32_t> playbackNodeId() const;

    // Makes the playback stream meant for the sink node named `targetNodeName` (its links are the
    // caller's to make). False when it cannot be made.
    bool connectPlayback(pw_core* core, const std::string& streamName, const std::string& targetNodeName);
    void disconnectPlayback();
    // Both nodes run: the server has started them (which this thread learns by running the loop).
    bool streaming() const;

    // Hands the processing thread a renderer (nullptr: the streams at their own level). Returns once
    // that thread uses it, so after setRenderer(nullptr) the old renderer is never called again.
    void setRenderer(TapRenderer* renderer);

    // The links that bring the tapped streams' ports into the sink and the playback stream to its device.
    TapLinks& links() { return m_links; }

private:
    static void onCaptureProcess(void* data);
    static void onCaptureState(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onPlaybackState(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static int applyPending(spa_loop* loop, bool async, uint32_t seq, const void* data, size_t size, void* userData);

    void process();
    void fill(pw_buffer* in, pw_buffer* out);
    void syncWithProcessing();

    pw_loop* m_dataLoop = nullptr;
    TapLinks m_links;
    std::string m_group;
    bool m_failed = false;
    pw_stream_state m_captureState = PW_STREAM_STATE_UNCONNECTED;
    pw_stream_state m_playbackState = PW_STREAM_STATE_UNCONNECTED;

    StreamHandle m_capture;
    Hook m_captureHook;
    StreamHandle m_playback;
    Hook m_playbackHook;

    // Written on the main thread, then copied into the processing thread's fields by applyPending().
    pw_stream* m_pendingPlayback = nullptr;
    TapRenderer* m_pendingRenderer = nullptr;
    // Touched only on the processing thread (or inside applyPending(), which runs there).
    pw_stream* m_rtPlayback = nullptr;
    TapRenderer* m_rtRenderer = nullptr;
};

} // namespace platform::coreaudio::pipewire
