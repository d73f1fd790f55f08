#pragma once

#include "platform/coreaudio/pipewire/Handles.h"
#include "platform/coreaudio/pipewire/TapCycle.h"
#include "platform/coreaudio/pipewire/TapLinks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::coreaudio::pipewire {

// One tap in the graph: a single node with an input and an output port per channel, in the graph's own
// sample format (one plane of 32-bit float per port), so nothing is converted on the way in or out. The
// tapped streams' ports are linked into its inputs and its outputs into the output device, both by the
// caller; the node runs in the device's cycle after the streams it takes in, and the IOProc block gets the
// tapped sound and fills the output within that one call.
//
// The tapped streams are never moved: they keep playing to the device directly, and the node plays the
// difference between the rendered sound and what it took in, so the device hears exactly the rendered
// sound. Linking a stream in or out of the tap therefore never leaves it unheard or heard twice, and a
// tap without a block is simply the streams at their own level.
class TapNode {
public:
    static constexpr uint32_t kChannels = TapCycle::kChannels;

    // Creates and connects the node named `name` in link group `group`; check failed() and nodeId().
    TapNode(pw_core* core, pw_loop* dataLoop, const std::string& name, const std::string& group);
    ~TapNode();
    TapNode(const TapNode&) = delete;
    TapNode& operator=(const TapNode&) = delete;

    bool failed() const { return m_failed; }
    // The node's id, once the server has created it.
    std::optional<uint32_t> nodeId() const;
    // The node runs in a driver's cycle (which this thread learns by running the loop).
    bool streaming() const { return m_state == PW_FILTER_STATE_STREAMING; }

    // Hands the processing thread an IOProc block (nullptr: the streams at their own level). Returns once
    // that thread has let go of the block handed over before, so after setBlock(nullptr) the old block is
    // never called again; the first block of a node without one is queued without waiting.
    void setBlock(const AudioDeviceIOBlock* block);

    // The links that bring the tapped streams' ports into the node and its output to the device.
    TapLinks& links() { return m_links; }

private:
    static void onProcess(void* data, spa_io_position* position);
    static void onState(void* data, pw_filter_state old, pw_filter_state state, const char* error);
    static int apply(spa_loop* loop, bool async, uint32_t seq, const void* data, size_t size, void* userData);

    bool addPorts();
    void process(uint32_t frames);

    pw_loop* m_dataLoop = nullptr;
    TapLinks m_links;
    bool m_failed = false;
    pw_filter_state m_state = PW_FILTER_STATE_UNCONNECTED;

    FilterHandle m_filter;
    Hook m_hook;
    std::array<void*, kChannels> m_inputs {};
    std::array<void*, kChannels> m_outputs {};

    // The block last handed to the processing thread (main thread only).
    const AudioDeviceIOBlock* m_handedBlock = nullptr;
    // Touched only on the processing thread (or inside apply(), which runs there).
    TapCycle m_cycle;
};

} // namespace platform::coreaudio::pipewire
