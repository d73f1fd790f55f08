#pragma once

#include "Audio/AudioProcesses.h"
#include "Audio/CoreAudioAccess.h"
#include "integration/AudioSession.h"
#include "platform/coreaudio/pipewire/Graph.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// The audio tests' wait for a condition: five seconds unless told otherwise.
inline bool eventually(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return spinUntil(condition, timeout);
}

// The process object of a pid in the audio system's process list.
inline std::optional<AudioProcess> processOf(qint64 pid)
{
    for (const auto& process : AudioProcesses::list()) {
        if (process.pid == pid)
            return process;
    }
    return std::nullopt;
}

// The first output stream node of a process; 0 when it has none.
inline uint32_t outputNodeOf(const platform::coreaudio::pipewire::Graph& graph, qint64 pid)
{
    using platform::coreaudio::pipewire::Graph;
    for (const auto& [id, node] : graph.nodes()) {
        if (node.mediaClass == Graph::kOutputStream && graph.ownerPid(node) == pid)
            return id;
    }
    return 0;
}

// Whether the process's output stream has a link to a node of that name.
inline bool linkedTo(const platform::coreaudio::pipewire::Graph& graph, qint64 pid, const std::string& nodeName)
{
    const uint32_t node = outputNodeOf(graph, pid);
    return node != 0 && std::any_of(graph.links().begin(), graph.links().end(), [&](const auto& entry) {
        const auto* input = graph.node(entry.second.inputNode);
        return entry.second.outputNode == node && input && input->name == nodeName;
    });
}

// Where the process's playback stream is linked to, for a failure's message: "test-speakers Varnick".
inline std::string linkTargetsOf(const platform::coreaudio::pipewire::Graph& graph, qint64 pid)
{
    const uint32_t node = outputNodeOf(graph, pid);
    std::string targets;
    for (const auto& entry : graph.links()) {
        const auto* input = graph.node(entry.second.inputNode);
        if (node != 0 && entry.second.outputNode == node && input)
            targets += (targets.empty() ? "" : " ") + input->name;
    }
    return node == 0 ? "no playback stream" : targets.empty() ? "nothing" : targets;
}

inline bool linkedToSpeakers(const platform::coreaudio::pipewire::Graph& graph, qint64 pid)
{
    return linkedTo(graph, pid, "test-speakers");
}

// Linked into one of our taps (the stream keeps its own links to the speakers meanwhile).
inline bool linkedToTap(const platform::coreaudio::pipewire::Graph& graph, qint64 pid)
{
    return linkedTo(graph, pid, "Varnick");
}

// Whether a capture stream of the process runs, linked from the microphone "test-mic".
inline bool capturesMicrophone(const platform::coreaudio::pipewire::Graph& graph, qint64 pid)
{
    using platform::coreaudio::pipewire::Graph;
    using platform::coreaudio::pipewire::NodeState;
    return std::any_of(graph.links().begin(), graph.links().end(), [&](const auto& entry) {
        const auto* source = graph.node(entry.second.outputNode);
        const auto* capture = graph.node(entry.second.inputNode);
        return source && source->name == "test-mic" && capture && capture->mediaClass == Graph::kInputStream
            && capture->state == NodeState::Running && graph.ownerPid(*capture) == pid;
    });
}

// A second output beside the session's speakers ("other-speakers" unless named) for as long as it lives.
class OtherSpeakers {
public:
    explicit OtherSpeakers(const std::string& name = "other-speakers", const std::string& description = "Other")
        : m_module(runTool(QStringLiteral("pactl"),
            { "load-module", "module-null-sink", QString::fromStdString("sink_name=" + name),
                QString::fromStdString("sink_properties=device.description=" + description) }))
    {
    }
    OtherSpeakers(const OtherSpeakers&) = delete;
    OtherSpeakers& operator=(const OtherSpeakers&) = delete;
    ~OtherSpeakers() { unload(); }

    bool loaded() const { return m_module.has_value(); }
    bool unload()
    {
        if (!m_module)
            return false;
        const auto unloaded
            = runTool(QStringLiteral("pactl"), { "unload-module", QString::fromStdString(*m_module).trimmed() });
        m_module.reset();
        return unloaded.has_value();
    }

private:
    std::optional<std::string> m_module;
};

inline std::optional<std::string> defaultOutputUID()
{
    return CoreAudioAccess::readString(defaultOutputDevice(), platform::coreaudio::kAudioDevicePropertyDeviceUID);
}

} // namespace testsupport
