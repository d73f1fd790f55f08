/*
 * Keeps a list of process objects in step with the graph's stream owners, matching them by pid.
 * update() rebuilds the list and the lookups return pointers into it, so a pointer from find() or
 * findByPid() must not be kept across update() or clear().
 */
#include "platform/coreaudio/pipewire/ProcessObjects.h"

#include <algorithm>
#include <utility>

namespace platform::coreaudio::pipewire {

ProcessObjects::ProcessObjects(std::function<uint32_t()> allocateID)
    : m_allocateID(std::move(allocateID))
{
}

bool ProcessObjects::update(const Graph& graph)
{
    const auto owners = graph.streamOwners();
    bool changed = false;
    std::vector<Entry> next;
    next.reserve(owners.size());
    // Survivors keep their old order and newcomers are appended, which keeps the ids sorted for
    // find(). Entries for pids 10 and 20 with owners 10 and 30 become 10 and 30, the latter with a
    // new id.
    for (auto& entry : m_entries) {
        const auto owner = std::find_if(
            owners.begin(), owners.end(), [&](const StreamOwner& o) { return o.pid == entry.owner.pid; });
        if (owner == owners.end()) {
            changed = true;
            continue;
        }
        // Only the two running flags count as a change; the owner is refreshed either way, while
        // the id and bundleID stay.
        changed = changed || owner->runningOutput != entry.owner.runningOutput
            || owner->runningInput != entry.owner.runningInput;
        entry.owner = *owner;
        next.push_back(std::move(entry));
    }
    for (const auto& owner : owners) {
        // Searching next also covers owners added by this loop, so a pid listed twice gets one
        // object.
        const auto known
            = std::any_of(next.begin(), next.end(), [&](const Entry& e) { return e.owner.pid == owner.pid; });
        if (!known) {
            next.push_back(Entry { m_allocateID(), owner, std::nullopt });
            changed = true;
        }
    }
    m_entries = std::move(next);
    return changed;
}

void ProcessObjects::clear()
{
    m_entries.clear();
}

ProcessObjects::Entry* ProcessObjects::find(uint32_t objectID)
{
    // Ids are handed out in increasing order and entries keep their order, so the list is sorted by id.
    const auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), objectID, [](const Entry& e, uint32_t id) { return e.objectID < id; });
    return it == m_entries.end() || it->objectID != objectID ? nullptr : &*it;
}

const ProcessObjects::Entry* ProcessObjects::findByPid(pid_t pid) const
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [pid](const Entry& e) { return e.owner.pid == pid; });
    return it == m_entries.end() ? nullptr : &*it;
}

ProcessObjects::Entry* ProcessObjects::findByPid(pid_t pid)
{
    return const_cast<Entry*>(std::as_const(*this).findByPid(pid));
}

} // namespace platform::coreaudio::pipewire
