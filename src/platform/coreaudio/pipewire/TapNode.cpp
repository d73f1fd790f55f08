#include "platform/coreaudio/pipewire/TapNode.h"

#include "platform/coreaudio/pipewire/Calls.h"

#include <cstring>

namespace platform::coreaudio::pipewire {
namespace {

constexpr std::array<const char*, TapNode::kChannels> kChannelNames = { "FL", "FR" };

PropertiesHandle nodeProperties(const std::string& name, const std::string& group)
{
    PropertiesHandle props(pw_properties_new(nullptr, nullptr));
    pw_properties_set(props.get(), PW_KEY_MEDIA_TYPE, "Audio");
    pw_properties_set(props.get(), PW_KEY_MEDIA_CATEGORY, "Filter");
    pw_properties_set(props.get(), PW_KEY_NODE_NAME, name.c_str());
    pw_properties_set(props.get(), PW_KEY_NODE_DESCRIPTION, name.c_str());
    // The session manager leaves a node without a media class alone; the link group marks it as ours.
    pw_properties_set(props.get(), PW_KEY_NODE_LINK_GROUP, group.c_str());
    return props;
}

void* addPort(pw_filter* filter, pw_direction direction, const char* channel)
{
    const std::string portName = std::string(direction == PW_DIRECTION_INPUT ? "input_" : "output_") + channel;
    PropertiesHandle props(pw_properties_new(nullptr, nullptr));
    pw_properties_set(props.get(), PW_KEY_FORMAT_DSP, "32 bit float mono audio");
    pw_properties_set(props.get(), PW_KEY_PORT_NAME, portName.c_str());
    pw_properties_set(props.get(), PW_KEY_AUDIO_CHANNEL, channel);
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, props.release(), nullptr, 0);
}

} // namespace

TapNode::TapNode(pw_core* core, pw_loop* dataLoop, const std::string& name, const std::string& group)
    : m_dataLoop(dataLoop)
{
    m_filter.reset(pw_filter_new(core, name.c_str(), nodeProperties(name, group).release()));
    if (!m_filter) {
        m_failed = true;
        return;
    }
    static const pw_filter_events events = [] {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.state_changed = &TapNode::onState;
        e.process = &TapNode::onProcess;
        return e;
    }();
    pw_filter_add_listener(m_filter.get(), m_hook.get(), &events, this);
    m_failed = !addPorts() || pw_filter_connect(m_filter.get(), PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0;
}

TapNode::~TapNode()
{
    m_links.clear();
    // a block handed over is let go of (even one still queued) before the node goes
    if (m_filter)
        setBlock(nullptr);
    // Destroying the node removes it from the processing thread before it returns.
    m_hook.reset();
    m_filter.reset();
}

bool TapNode::addPorts()
{
    for (uint32_t c = 0; c < kChannels; ++c) {
        m_inputs[c] = addPort(m_filter.get(), PW_DIRECTION_INPUT, kChannelNames[c]);
        m_outputs[c] = addPort(m_filter.get(), PW_DIRECTION_OUTPUT, kChannelNames[c]);
        if (!m_inputs[c] || !m_outputs[c])
            return false;
    }
    return true;
}

std::optional<uint32_t> TapNode::nodeId() const
{
    if (!m_filter)
        return std::nullopt;
    const auto id = pw_filter_get_node_id(m_filter.get());
    return id == SPA_ID_INVALID ? std::nullopt : std::optional<uint32_t>(id);
}

void TapNode::setBlock(const AudioDeviceIOBlock* block)
{
    // The processing thread takes blocks between two of its cycles, in the order they were handed over.
    // Only a block being let go of may be destroyed once this returns, so only then is there a wait.
    const bool lettingGo = m_handedBlock != nullptr;
    m_handedBlock = block;
    if (lettingGo)
        calls::invoke(m_dataLoop, &TapNode::apply, &block, sizeof block, this);
    else if (block)
        calls::post(m_dataLoop, &TapNode::apply, &block, sizeof block, this);
}

int TapNode::apply(spa_loop*, bool, uint32_t, const void* data, size_t, void* userData)
{
    const AudioDeviceIOBlock* block = nullptr;
    std::memcpy(&block, data, sizeof block);
    static_cast<TapNode*>(userData)->m_cycle.setBlock(block);
    return 0;
}

void TapNode::onState(void* data, pw_filter_state, pw_filter_state state, const char*)
{
    auto* self = static_cast<TapNode*>(data);
    self->m_state = state;
    self->m_failed = self->m_failed || state == PW_FILTER_STATE_ERROR;
}

void TapNode::onProcess(void* data, spa_io_position* position)
{
    if (position)
        static_cast<TapNode*>(data)->process(static_cast<uint32_t>(position->clock.duration));
}

void TapNode::process(uint32_t frames)
{
    TapCycle::Planes input {};
    TapCycle::Planes output {};
    bool playing = true;
    for (uint32_t c = 0; c < kChannels; ++c) {
        input[c] = static_cast<float*>(pw_filter_get_dsp_buffer(m_inputs[c], frames));
        output[c] = static_cast<float*>(pw_filter_get_dsp_buffer(m_outputs[c], frames));
        playing = playing && output[c];
    }
    if (playing)
        m_cycle.run(input, output, frames);
}

} // namespace platform::coreaudio::pipewire
