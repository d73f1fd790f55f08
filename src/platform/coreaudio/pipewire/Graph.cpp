/*
 * Keeps tables of the server's objects by id and answers questions about streams, sinks and
 * routing from them. The put functions, remove and setMetadata change the tables; the queries only
 * read them, and the pointers they return last until that entry is removed. Process ownership
 * takes a separate step: resolveOwners must run after nodes or clients change, because ownerPid,
 * and streamOwners through it, only read what it stored in m_owners. Default sink and stale pins
 * are worked out anew on each call from the metadata joined with the node table.
 */
#include "platform/coreaudio/pipewire/Graph.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace platform::coreaudio::pipewire {
namespace {

constexpr std::string_view kDefaultSinkKey = "default.audio.sink";
constexpr std::string_view kSourceClassPrefix = "Audio/Source";

std::optional<uint64_t> parseSerial(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits: "57" gives 57, while "57x", an empty text or a
    // value beyond 64 bits gives nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The node that claims a pid itself, else its client: the one whose look-up the node shares.
std::optional<uint32_t> claimant(const GraphNode& node)
{
    return node.pid ? std::optional(node.id) : node.clientId;
}

} // namespace

void Graph::putNode(GraphNode node)
{
    // The id is copied out first because the node is moved from in the next statement. An id
    // already in the table has its entry replaced whole, not merged.
    const auto id = node.id;
    m_nodes.insert_or_assign(id, std::move(node));
}

void Graph::putClient(GraphClient client)
{
    const auto id = client.id;
    m_clients.insert_or_assign(id, std::move(client));
}

void Graph::putLink(GraphLink link)
{
    const auto id = link.id;
    m_links.insert_or_assign(id, link);
}

void Graph::putPort(GraphPort port)
{
    const auto id = port.id;
    m_ports.insert_or_assign(id, std::move(port));
}

void Graph::remove(uint32_t id)
{
    // The caller gives no kind, and ids are shared by all kinds of object, so each table is tried.
    // Metadata and owner go too, or a later object given the same id would inherit them.
    m_nodes.erase(id);
    m_clients.erase(id);
    m_links.erase(id);
    m_ports.erase(id);
    m_metadata.erase(id);
    m_owners.erase(id);
}

void Graph::setMetadata(uint32_t subject, const std::string& key, std::optional<std::string> value)
{
    // This comes before the look at the value, so an empty key clears the subject even when a
    // value is given.
    if (key.empty()) {
        m_metadata.erase(subject);
        return;
    }
    if (value) {
        m_metadata[subject].insert_or_assign(key, std::move(*value));
        return;
    }
    const auto entries = m_metadata.find(subject);
    if (entries == m_metadata.end())
        return;
    // A subject that loses its last key is dropped as well, so m_metadata holds no empty entries.
    entries->second.erase(key);
    if (entries->second.empty())
        m_metadata.erase(entries);
}

void Graph::clearMetadata()
{
    m_metadata.clear();
}

void Graph::clear()
{
    m_nodes.clear();
    m_clients.clear();
    m_links.clear();
    m_ports.clear();
    m_metadata.clear();
    m_owners.clear();
}

const GraphNode* Graph::node(uint32_t id) const
{
    const auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

const GraphNode* Graph::nodeBySerial(uint64_t serial) const
{
    // 0 stands for a serial not yet announced, so searching for it would return some unrelated new
    // node.
    if (serial == 0)
        return nullptr;
    const auto it = std::find_if(
        m_nodes.begin(), m_nodes.end(), [serial](const auto& entry) { return entry.second.serial == serial; });
    return it == m_nodes.end() ? nullptr : &it->second;
}

const GraphNode* Graph::sinkNamed(std::string_view name) const
{
    const auto it = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& entry) {
        // The class is compared as a prefix, so a more specific class such as "Audio/Sink/Virtual"
        // counts too, while a source of the same name does not.
        return entry.second.name == name && entry.second.mediaClass.starts_with(kSinkClassPrefix);
    });
    return it == m_nodes.end() ? nullptr : &it->second;
}

const GraphClient* Graph::client(uint32_t id) const
{
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : &it->second;
}

std::optional<std::string> Graph::metadata(uint32_t subject, std::string_view key) const
{
    const auto entries = m_metadata.find(subject);
    if (entries == m_metadata.end())
        return std::nullopt;
    const auto entry = entries->second.find(key);
    if (entry == entries->second.end())
        return std::nullopt;
    return entry->second;
}

bool Graph::hasLink(uint32_t outputNode, uint32_t inputNode) const
{
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& entry) {
        return entry.second.outputNode == outputNode && entry.second.inputNode == inputNode;
    });
}

const GraphPort* Graph::port(uint32_t id) const
{
    const auto it = m_ports.find(id);
    return it == m_ports.end() ? nullptr : &it->second;
}

const GraphPort* Graph::inputPort(uint32_t nodeId, std::string_view channel) const
{
    const auto it = std::find_if(m_ports.begin(), m_ports.end(), [&](const auto& entry) {
        const auto& port = entry.second;
        return port.nodeId == nodeId && !port.isOutput && !port.isMonitor && port.channel == channel;
    });
    return it == m_ports.end() ? nullptr : &it->second;
}

std::optional<ProcessClaim> Graph::claim(const GraphNode& node) const
{
    const auto client = node.clientId ? m_clients.find(*node.clientId) : m_clients.end();
    const bool hasClient = client != m_clients.end();
    // The node's own pid and binary win, but the server's pid can only come from the client. A
    // node naming pid 40 under a client with pid 900 and server pid 900 gives a claim of 40 with
    // server pid 900.
    if (node.pid)
        return ProcessClaim { node.pid, node.processBinary, hasClient ? client->second.serverPid : std::nullopt };
    if (!hasClient)
        return std::nullopt;
    return ProcessClaim { client->second.pid, client->second.processBinary, client->second.serverPid };
}

void Graph::resolveOwners(const std::function<std::optional<pid_t>(const ProcessClaim&)>& resolve)
{
    for (const auto& [id, node] : m_nodes) {
        if (!isAudioStream(node))
            continue;
        const auto key = claimant(node);
        auto current = claim(node);
        if (!key || !current)
            continue;
        const auto known = m_owners.find(*key);
        // An unchanged claim is skipped even if its look-up found no process, since the empty
        // result is stored as well; it is tried again only when the claim changes or the entry is
        // removed. Two streams of client 31 that name no pid share key 31, so the second finds the
        // first one's entry here.
        if (known != m_owners.end() && known->second.claim == *current)
            continue;
        const auto hostPid = resolve(*current);
        m_owners.insert_or_assign(*key, Owner { std::move(*current), hostPid });
    }
}

std::optional<pid_t> Graph::ownerPid(const GraphNode& node) const
{
    // The key must be formed as in resolveOwners. The result is empty both when no look-up has
    // been made and when one found nothing.
    const auto key = claimant(node);
    const auto owner = key ? m_owners.find(*key) : m_owners.end();
    return owner == m_owners.end() ? std::nullopt : owner->second.hostPid;
}

bool Graph::isAudioStream(const GraphNode& node)
{
    return node.mediaClass == kOutputStream || node.mediaClass == kInputStream;
}

bool Graph::isMicrophoneCapture(const GraphNode& node) const
{
    // a level meter (a volume control's "Peak detect") reads the microphone but records nothing
    if (node.mediaClass != kInputStream || node.state != NodeState::Running || node.metersPeaks)
        return false;
    // One link from a microphone is enough. A link whose output node is not in the table counts as
    // no microphone, so the answer can change once that node is announced.
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& entry) {
        const auto& link = entry.second;
        if (link.inputNode != node.id)
            return false;
        const auto* source = this->node(link.outputNode);
        return source && source->mediaClass.starts_with(kSourceClassPrefix);
    });
}

std::vector<StreamOwner> Graph::streamOwners() const
{
    std::vector<StreamOwner> owners;
    for (const auto& [id, node] : m_nodes) {
        if (!isAudioStream(node))
            continue;
        const auto pid = ownerPid(node);
        // Streams whose process is unknown are left out, not gathered under a placeholder pid.
        if (!pid)
            continue;
        auto owner = std::find_if(owners.begin(), owners.end(), [&](const StreamOwner& o) { return o.pid == *pid; });
        // insert returns an iterator to the new element; the old one may be invalid once the
        // vector has grown.
        if (owner == owners.end())
            owner = owners.insert(owners.end(), StreamOwner { *pid, false, false });
        // The flags are only ever raised: a process with one running and one idle output stream
        // reports running output, whichever node comes first.
        owner->runningOutput
            = owner->runningOutput || (node.mediaClass == kOutputStream && node.state == NodeState::Running);
        owner->runningInput = owner->runningInput || isMicrophoneCapture(node);
    }
    return owners;
}

const GraphNode* Graph::defaultSink() const
{
    const auto value = metadata(kGlobalSubject, kDefaultSinkKey);
    if (!value)
        return nullptr;
    const auto name = nodeNameFromMetadataValue(*value);
    // The metadata can name a sink that is not in the table; that gives null, as does a value
    // without a name.
    return name ? sinkNamed(*name) : nullptr;
}

std::vector<StalePin> Graph::stalePins() const
{
    std::vector<StalePin> pins;
    for (const auto& [subject, entries] : m_metadata) {
        const auto marker = entries.find(kPinMarkerKey);
        if (marker == entries.end())
            continue;
        const auto tapSerial = parseSerial(marker->second);
        // A marker that is not a number cannot name a living tap, so it falls through and counts
        // as stale.
        if (tapSerial && nodeBySerial(*tapSerial))
            continue;
        const auto target = entries.find(kTargetKey);
        // The texts are compared as written. With no node of serial 412, marker "412" and target
        // "412" give true; if the target has since become "530", or is absent, the pin is still
        // listed but with false.
        pins.push_back({ subject, target != entries.end() && target->second == marker->second });
    }
    return pins;
}

std::optional<std::string> nodeNameFromMetadataValue(std::string_view json)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the same empty result as an array or a bare string.
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object())
        return std::nullopt;
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string())
        return std::nullopt;
    return name->get<std::string>();
}

} // namespace platform::coreaudio::pipewire
