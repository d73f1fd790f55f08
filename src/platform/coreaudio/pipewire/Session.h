#pragma once

#include "platform/coreaudio/AudioServerAccess.h"
#include "platform/coreaudio/pipewire/Graph.h"
#include "platform/coreaudio/pipewire/Handles.h"
#include "platform/coreaudio/pipewire/HostPids.h"
#include "platform/coreaudio/pipewire/TapNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::coreaudio::pipewire {

// One connection to the audio server, from connecting to losing it: the core, the registry, a proxy per
// node and client for their full properties and state, and the "default" metadata. Everything the server
// announces lands in the graph. Lives on the thread that iterates the loop.
class Session {
public:
    static constexpr uint32_t kDefaultClockRate = 48000;

    // Connects through the context; nothing when the server cannot be reached.
    static std::unique_ptr<Session> open(pw_context* context);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pw_core* core() const { return m_core.get(); }
    const Graph& graph() const { return m_graph; }
    // The first announcement, every node's and client's properties and the metadata have arrived.
    bool isReady() const { return m_ready; }
    // The server closed the connection; the session is of no further use.
    bool isLost() const { return m_lost; }
    // Whether the server lets us write its "default" metadata, from our permissions on it as announced.
    AudioServerAccess access() const;
    // Whether the graph changed since the last call; the host pids of new streams are settled first.
    bool takeChanged();

    // The graph's sample rate, as the server announced it.
    uint32_t clockRate() const { return m_clockRate; }
    // Asks the server for a round trip; isDone(seq) once everything sent before it was handled.
    int requestSync();
    bool isDone(int seq) const { return m_lastDoneSeq == seq; }

    // Writes a "default" metadata property (no type and value: deletes it). False without the metadata.
    bool setMetadata(uint32_t subject, std::string_view key, const char* type, const char* value);

    // Deletes the pins our earlier runs left behind whose tap is gone.
    void removeStalePins();

    // Tap nodes live on this session's connection and die with it.
    TapNode* createTap(uint32_t key, pw_loop* dataLoop, const std::string& name, const std::string& group);
    TapNode* tap(uint32_t key) const;
    void destroyTap(uint32_t key);
    // The node, links and all, goes on as the node of another tap, which had none.
    void moveTap(uint32_t from, uint32_t to);

private:
    struct Bound;

    Session() = default;
    static void onGlobal(
        void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    static void onDone(void* data, uint32_t id, int seq);
    static void onCoreInfo(void* data, const pw_core_info* info);
    static void onError(void* data, uint32_t id, int seq, int res, const char* message);
    static void onNodeInfo(void* data, const pw_node_info* info);
    static void onClientInfo(void* data, const pw_client_info* info);
    static int onMetadataProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value);

    void addNode(uint32_t id, const spa_dict* props);
    void addClient(uint32_t id, const spa_dict* props);
    void addLink(uint32_t id, const spa_dict* props);
    void addPort(uint32_t id, const spa_dict* props);
    void addMetadata(uint32_t id, uint32_t permissions, const spa_dict* props);
    // Binds a node or client so that its info events (full properties, state) reach the graph.
    void bindForInfo(uint32_t id, const char* type, uint32_t version, void (*listen)(pw_proxy*, spa_hook*, void*));
    void bindMetadata(uint32_t id);
    void markChanged() { m_changed = true; }
    pw_registry* registry() const;

    Graph m_graph;
    HostPids m_hostPids;
    bool m_ready = false;
    bool m_lost = false;
    bool m_changed = false;
    int m_syncSeq = 0;
    int m_syncsLeft = 2;
    int m_lastDoneSeq = -1;
    uint32_t m_clockRate = kDefaultClockRate;

    // Released in reverse order: taps, bound objects, metadata, registry, then the core itself.
    CoreHandle m_core;
    Hook m_coreHook;
    ProxyHandle m_registry;
    Hook m_registryHook;
    std::optional<uint32_t> m_metadataId;
    std::optional<bool> m_metadataWritable; // nothing until the "default" metadata is announced
    ProxyHandle m_metadata;
    Hook m_metadataHook;
    std::map<uint32_t, std::unique_ptr<Bound>> m_bound;
    std::map<uint32_t, std::unique_ptr<TapNode>> m_taps;
    // Taps let go of, each until the server has answered the round trip asked for when it was.
    std::vector<std::pair<int, std::unique_ptr<TapNode>>> m_retiring;
};

} // namespace platform::coreaudio::pipewire
