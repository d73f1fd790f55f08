/*
 * Mirrors the audio server's objects into a graph over one connection and holds the tap nodes that
 * live on it. open() connects, installs the core and registry listeners and asks for a first round
 * trip; after that, events arrive through static callbacks whose data pointer is the session or a
 * Bound. Nodes and clients enter the graph when announced and are refined by info events, while
 * links and ports come from the announcement alone. Graph changes raise one flag, which
 * takeChanged() collects. Round-trip sequence numbers decide when the session becomes ready and
 * when a retired tap is destroyed.
 */
#include "platform/coreaudio/pipewire/Session.h"

#include "platform/coreaudio/pipewire/Calls.h"

#include "platform/log/Log.h"

#include <spa/utils/string.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace platform::coreaudio::pipewire {
namespace {

constexpr std::string_view kDefaultMetadataName = "default";
// set on a capture stream whose resampler only keeps peaks (a pulse client's PA_STREAM_PEAK_DETECT)
constexpr const char* kResamplePeaksKey = "resample.peaks";

const char* lookup(const spa_dict* props, const char* key)
{
    return props ? spa_dict_lookup(props, key) : nullptr;
}

// Gives nothing unless the whole text is a number that fits T: "48000" parses, but "48000Hz", an
// empty text, a leading space or "-1" for an unsigned T do not.
template <typename T> std::optional<T> number(const spa_dict* props, const char* key)
{
    const char* text = lookup(props, key);
    if (text == nullptr)
        return std::nullopt;
    T value {};
    const auto end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool flag(const spa_dict* props, const char* key)
{
    const char* text = lookup(props, key);
    return text != nullptr && spa_atob(text);
}

// A missing key leaves the field as it was, so a partial set of properties never wipes what an
// earlier one supplied.
void copyText(const spa_dict* props, const char* key, std::string& field)
{
    if (const char* text = lookup(props, key))
        field = text;
}

void applyNodeProperties(GraphNode& node, const spa_dict* props)
{
    copyText(props, PW_KEY_MEDIA_CLASS, node.mediaClass);
    copyText(props, PW_KEY_NODE_NAME, node.name);
    copyText(props, PW_KEY_NODE_DESCRIPTION, node.description);
    copyText(props, PW_KEY_NODE_LINK_GROUP, node.linkGroup);
    if (const auto serial = number<uint64_t>(props, PW_KEY_OBJECT_SERIAL))
        node.serial = *serial;
    if (const auto pid = number<pid_t>(props, PW_KEY_APP_PROCESS_ID))
        node.pid = pid;
    copyText(props, PW_KEY_APP_PROCESS_BINARY, node.processBinary);
    if (const auto client = number<uint32_t>(props, PW_KEY_CLIENT_ID))
        node.clientId = client;
    // Unlike the fields above, this one is recomputed from each set of properties, so a set with
    // neither key turns it off. Null properties leave it alone.
    if (props)
        node.metersPeaks = flag(props, PW_KEY_STREAM_MONITOR) || flag(props, kResamplePeaksKey);
}

void applyClientProperties(GraphClient& client, const spa_dict* props)
{
    if (const auto pid = number<pid_t>(props, PW_KEY_APP_PROCESS_ID))
        client.pid = pid;
    copyText(props, PW_KEY_APP_PROCESS_BINARY, client.processBinary);
    // This pid is the one the server's protocol recorded for the connection, kept apart from the
    // one the client states about itself.
    if (const auto pid = number<pid_t>(props, PW_KEY_SEC_PID))
        client.serverPid = pid;
}

NodeState nodeState(pw_node_state state)
{
    switch (state) {
    case PW_NODE_STATE_ERROR:
        return NodeState::Error;
    case PW_NODE_STATE_CREATING:
        return NodeState::Creating;
    case PW_NODE_STATE_SUSPENDED:
        return NodeState::Suspended;
    case PW_NODE_STATE_IDLE:
        return NodeState::Idle;
    case PW_NODE_STATE_RUNNING:
        return NodeState::Running;
    }
    // Reached only for a value outside the cases above, which is treated as an error.
    return NodeState::Error;
}

} // namespace

// A node or client proxy, bound for its info events (the registry announces only some properties).
struct Session::Bound {
    // An info callback receives a single data pointer, so the session and the object's id travel
    // together here.
    Session* session = nullptr;
    uint32_t id = 0;
    ProxyHandle proxy;
    // Declared after the proxy and so destroyed before it, while the proxy it listens on still
    // exists.
    Hook hook;
};

std::unique_ptr<Session> Session::open(pw_context* context)
{
    CoreHandle core(pw_context_connect(context, nullptr, 0));
    if (!core)
        return nullptr;
    std::unique_ptr<Session> session(new Session());
    session->m_core = std::move(core);

    // The listener keeps a pointer to this table rather than a copy, so the table has to outlive
    // the call; the same holds for the other static event tables.
    static const pw_core_events coreEvents = [] {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.info = &Session::onCoreInfo;
        e.done = &Session::onDone;
        e.error = &Session::onError;
        return e;
    }();
    calls::addCoreListener(session->m_core.get(), session->m_coreHook.get(), &coreEvents, session.get());

    static const pw_registry_events registryEvents = [] {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &Session::onGlobal;
        e.global_remove = &Session::onGlobalRemove;
        return e;
    }();
    auto* registry = calls::registry(session->m_core.get());
    session->m_registry.reset(asProxy(registry));
    calls::addRegistryListener(registry, session->m_registryHook.get(), &registryEvents, session.get());
    // Requested after the registry, because the server answers in order: this sync's done event
    // then follows the announcements of the existing globals.
    session->m_syncSeq = calls::sync(session->m_core.get(), 0);
    return session;
}

Session::~Session()
{
    // Everything that lives on the connection goes before the core, and each hook before the proxy
    // it listens on. Retired taps go here without waiting for their round trip.
    m_retiring.clear();
    m_taps.clear();
    m_bound.clear();
    m_metadataHook.reset();
    m_metadata.reset();
    m_registryHook.reset();
    m_registry.reset();
    m_coreHook.reset();
    m_core.reset();
}

pw_registry* Session::registry() const
{
    // The registry is stored as a generic proxy so that ProxyHandle can own it; this undoes the
    // asProxy() conversion in open().
    return reinterpret_cast<pw_registry*>(m_registry.get());
}

bool Session::takeChanged()
{
    if (!m_changed)
        return false;
    // Once per batch of events: a burst of announcements costs one pass over the streams.
    m_graph.resolveOwners([this](const ProcessClaim& claim) { return m_hostPids.resolve(claim); });
    m_changed = false;
    return true;
}

bool Session::setMetadata(uint32_t subject, std::string_view key, const char* type, const char* value)
{
    if (!m_metadata)
        return false;
    // A string_view need not end in a null character, which the C call relies on, hence the copy.
    const std::string keyText(key);
    calls::setMetadataProperty(m_metadata.get(), subject, keyText.c_str(), type, value);
    return true;
}

void Session::removeStalePins()
{
    for (const auto& pin : m_graph.stalePins()) {
        // The target is deleted only if it is still ours, so a target set by someone else since
        // then survives. The marker goes in both cases.
        if (pin.targetStillOurs)
            setMetadata(pin.subject, Graph::kTargetKey, nullptr, nullptr);
        setMetadata(pin.subject, Graph::kPinMarkerKey, nullptr, nullptr);
    }
}

TapNode* Session::createTap(uint32_t key, pw_loop* dataLoop, const std::string& name, const std::string& group)
{
    auto node = std::make_unique<TapNode>(m_core.get(), dataLoop, name, group);
    // Taken before ownership moves into the map. The node itself stays at this address when
    // moveTap() changes its key.
    auto* raw = node.get();
    m_taps.insert_or_assign(key, std::move(node));
    return raw;
}

TapNode* Session::tap(uint32_t key) const
{
    const auto it = m_taps.find(key);
    return it == m_taps.end() ? nullptr : it->second.get();
}

void Session::destroyTap(uint32_t key)
{
    const auto tap = m_taps.find(key);
    if (tap == m_taps.end())
        return;
    // The server may still be telling the node of its peers, each time with a descriptor that nothing
    // would close once the node is gone: it goes, links and all, when the server has caught up.
    m_retiring.emplace_back(requestSync(), std::move(tap->second));
    // The entry now holds a null pointer. Erasing it frees the key for a new tap at once, while
    // the old node waits in m_retiring.
    m_taps.erase(tap);
}

void Session::moveTap(uint32_t from, uint32_t to)
{
    const auto node = m_taps.find(from);
    // Nothing happens if the source has no node or the target already has one, which also covers
    // moving a key onto itself.
    if (node == m_taps.end() || m_taps.count(to) != 0)
        return;
    m_taps.emplace(to, std::move(node->second));
    m_taps.erase(node);
}

void Session::onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t, const spa_dict* props)
{
    auto* self = static_cast<Session*>(data);
    // Types arrive as text, so their characters are compared. Globals of any type other than these
    // five are ignored.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
        self->addNode(id, props);
    else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0)
        self->addClient(id, props);
    else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0)
        self->addLink(id, props);
    else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0)
        self->addPort(id, props);
    else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0)
        self->addMetadata(id, permissions, props);
}

void Session::onGlobalRemove(void* data, uint32_t id)
{
    auto* self = static_cast<Session*>(data);
    // Only an id arrives, without a type, so each table is tried; erasing an id that is absent
    // does nothing. The proxy goes first, since a later info event would put the node or client
    // back into the graph.
    self->m_bound.erase(id);
    self->m_graph.remove(id);
    if (self->m_metadataId == id) {
        // The session manager went away; its successor announces a new "default" metadata.
        self->m_metadataHook.reset();
        self->m_metadata.reset();
        // With no id remembered, addMetadata() accepts the successor under its new id, and until
        // then access() no longer reports the old permission.
        self->m_metadataId.reset();
        self->m_metadataWritable.reset();
        self->m_graph.clearMetadata();
    }
    self->markChanged();
}

void Session::addNode(uint32_t id, const spa_dict* props)
{
    GraphNode node;
    node.id = id;
    applyNodeProperties(node, props);
    // Stored before binding, so the node is known by its announced properties even if the bind
    // fails.
    m_graph.putNode(std::move(node));

    static const pw_node_events events = [] {
        pw_node_events e {};
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = &Session::onNodeInfo;
        return e;
    }();
    bindForInfo(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE,
        [](pw_proxy* proxy, spa_hook* hook, void* data) { calls::addNodeListener(proxy, hook, &events, data); });
}

void Session::addClient(uint32_t id, const spa_dict* props)
{
    GraphClient client;
    client.id = id;
    applyClientProperties(client, props);
    m_graph.putClient(std::move(client));

    static const pw_client_events events = [] {
        pw_client_events e {};
        e.version = PW_VERSION_CLIENT_EVENTS;
        e.info = &Session::onClientInfo;
        return e;
    }();
    bindForInfo(id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT,
        [](pw_proxy* proxy, spa_hook* hook, void* data) { calls::addClientListener(proxy, hook, &events, data); });
}

void Session::bindForInfo(uint32_t id, const char* type, uint32_t version, void (*listen)(pw_proxy*, spa_hook*, void*))
{
    // Comes before the bind because the caller has already altered the graph, whether or not a
    // proxy is obtained.
    markChanged();
    auto* proxy = calls::bind(registry(), id, type, version);
    if (proxy == nullptr)
        return;
    auto bound = std::make_unique<Bound>();
    bound->session = this;
    bound->id = id;
    bound->proxy.reset(proxy);
    // The listener keeps the address of the Bound, which stays the same when the owning pointer
    // moves into the map below.
    listen(proxy, bound->hook.get(), bound.get());
    m_bound.insert_or_assign(id, std::move(bound));
}

void Session::addLink(uint32_t id, const spa_dict* props)
{
    const auto output = number<uint32_t>(props, PW_KEY_LINK_OUTPUT_NODE);
    const auto input = number<uint32_t>(props, PW_KEY_LINK_INPUT_NODE);
    // A link is useless to the graph without both end nodes, so it is dropped; missing port ids
    // merely become 0.
    if (!output || !input)
        return;
    m_graph.putLink({ id, *output, *input, number<uint32_t>(props, PW_KEY_LINK_OUTPUT_PORT).value_or(0),
        number<uint32_t>(props, PW_KEY_LINK_INPUT_PORT).value_or(0) });
    markChanged();
}

void Session::addPort(uint32_t id, const spa_dict* props)
{
    const auto node = number<uint32_t>(props, PW_KEY_NODE_ID);
    const char* direction = lookup(props, PW_KEY_PORT_DIRECTION);
    if (!node || direction == nullptr)
        return;
    GraphPort port;
    port.id = id;
    port.nodeId = *node;
    // Any direction other than "out" counts as input.
    port.isOutput = std::strcmp(direction, "out") == 0;
    const char* monitor = lookup(props, PW_KEY_PORT_MONITOR);
    port.isMonitor = monitor != nullptr && std::strcmp(monitor, "true") == 0;
    copyText(props, PW_KEY_AUDIO_CHANNEL, port.channel);
    m_graph.putPort(std::move(port));
    markChanged();
}

void Session::addMetadata(uint32_t id, uint32_t permissions, const spa_dict* props)
{
    const char* name = lookup(props, PW_KEY_METADATA_NAME);
    // Once a "default" metadata with id 40 is bound, another announced as 52 is ignored. A repeat
    // of 40 passes and refreshes the permissions without binding again.
    if (!name || name != kDefaultMetadataName || (m_metadataId && *m_metadataId != id))
        return;
    // writing a stream's target calls a method that modifies the metadata object
    m_metadataWritable = (permissions & PW_PERM_RWX) == PW_PERM_RWX;
    markChanged();
    if (!m_metadata)
        bindMetadata(id);
}

AudioServerAccess Session::access() const
{
    // Checked first, because the permission remembered from before the loss is not reset.
    if (m_lost)
        return AudioServerAccess::NoServer;
    if (m_metadataWritable)
        return *m_metadataWritable ? AudioServerAccess::Granted : AudioServerAccess::Refused;
    // a server that answered but shows no "default" metadata gives us no way to move streams
    return m_ready ? AudioServerAccess::Refused : AudioServerAccess::NoServer;
}

void Session::bindMetadata(uint32_t id)
{
    static const pw_metadata_events events = [] {
        pw_metadata_events e {};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = &Session::onMetadataProperty;
        return e;
    }();
    auto* proxy = calls::bind(registry(), id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA);
    if (proxy == nullptr)
        return;
    // Recorded only after a successful bind; otherwise the id stays empty and a later "default"
    // under any id can be tried.
    m_metadataId = id;
    m_metadata.reset(proxy);
    calls::addMetadataListener(proxy, m_metadataHook.get(), &events, this);
}

void Session::onNodeInfo(void* data, const pw_node_info* info)
{
    auto* bound = static_cast<Bound*>(data);
    auto& graph = bound->session->m_graph;
    // Starts from a copy of the stored node, so whatever this event does not mention keeps its
    // value. A node the graph does not hold starts blank.
    GraphNode node = graph.node(bound->id) ? *graph.node(bound->id) : GraphNode {};
    node.id = bound->id;
    node.state = nodeState(info->state);
    // an update of the state alone comes with an empty set of properties
    applyNodeProperties(node, (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) ? info->props : nullptr);
    graph.putNode(std::move(node));
    bound->session->markChanged();
}

void Session::onClientInfo(void* data, const pw_client_info* info)
{
    auto* bound = static_cast<Bound*>(data);
    auto& graph = bound->session->m_graph;
    GraphClient client = graph.client(bound->id) ? *graph.client(bound->id) : GraphClient {};
    client.id = bound->id;
    // As for nodes, keys missing from this update keep the values copied from the stored client.
    applyClientProperties(client, info->props);
    graph.putClient(std::move(client));
    bound->session->markChanged();
}

int Session::onMetadataProperty(void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    auto* self = static_cast<Session*>(data);
    // No key together with PW_ID_ANY means that all metadata was cleared. A null value is passed
    // on as nothing, which keeps it distinct from an empty text.
    if (key == nullptr && subject == PW_ID_ANY)
        self->m_graph.clearMetadata();
    else
        self->m_graph.setMetadata(subject, key ? key : "", value ? std::optional<std::string>(value) : std::nullopt);
    self->markChanged();
    return 0;
}

int Session::requestSync()
{
    return calls::sync(m_core.get(), 0);
}

void Session::onCoreInfo(void* data, const pw_core_info* info)
{
    // A missing, malformed or zero rate leaves the previous one standing, at first
    // kDefaultClockRate.
    if (const auto rate = number<uint32_t>(info->props, "default.clock.rate"); rate && *rate > 0)
        static_cast<Session*>(data)->m_clockRate = *rate;
}

void Session::onDone(void* data, uint32_t id, int seq)
{
    auto* self = static_cast<Session*>(data);
    if (id == PW_ID_CORE) {
        self->m_lastDoneSeq = seq;
        // Each retired tap waits for its own number: one retired with sync 12 is destroyed when
        // done 12 arrives.
        std::erase_if(self->m_retiring, [seq](const auto& retiring) { return retiring.first == seq; });
    }
    // Answers to requestSync() calls carry other numbers and do not count towards readiness.
    if (id != PW_ID_CORE || seq != self->m_syncSeq || self->m_ready)
        return;
    // The first round trip brings every global (and binds them), the second their info and the metadata.
    if (--self->m_syncsLeft > 0) {
        // m_syncsLeft starts at 2: the first answer lowers it to 1 and sends this second sync,
        // whose number replaces the awaited one; the second lowers it to 0 and falls through to
        // ready.
        self->m_syncSeq = calls::sync(self->m_core.get(), self->m_syncSeq);
        return;
    }
    self->m_ready = true;
    // Has to wait for both round trips, since a pin can only be judged stale once the nodes and
    // the metadata are in the graph.
    self->removeStalePins();
    self->markChanged();
}

void Session::onError(void* data, uint32_t id, int, int res, const char* message)
{
    auto* self = static_cast<Session*>(data);
    // A broken pipe on the core means the connection itself is gone. It is logged once, however
    // often the error repeats.
    if (id == PW_ID_CORE && res == -EPIPE) {
        if (!self->m_lost)
            platform::log::write("Varnick: audio server connection lost");
        self->m_lost = true;
        self->markChanged();
        return;
    }
    // An object that went away between its announcement and our bind is an ordinary race: the
    // registry's removal follows and the table forgets it.
    if (res == -ENOENT)
        return;
    // Other errors are only logged and the session carries on. The message may be null, which must
    // not reach std::string.
    platform::log::write(
        std::string("Varnick: audio server error on object ") + std::to_string(id) + ": " + (message ? message : ""));
}

} // namespace platform::coreaudio::pipewire
