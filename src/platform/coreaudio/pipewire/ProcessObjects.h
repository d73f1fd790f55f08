#pragma once

#include "platform/coreaudio/pipewire/Graph.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::coreaudio::pipewire {

// The process objects: one per process that owns audio stream nodes, each keeping its object id for as
// long as the process owns any.
class ProcessObjects {
public:
    struct Entry {
        uint32_t objectID = 0;
        StreamOwner owner;
        // Looked up once per process object, on first read.
        std::optional<std::optional<std::string>> bundleID;
    };

    // allocateID hands out a fresh, larger id on every call.
    explicit ProcessObjects(std::function<uint32_t()> allocateID);

    // Brings the objects up to the graph: new owners get a fresh id, owners without streams lose theirs.
    // Returns whether any object appeared, went or changed.
    bool update(const Graph& graph);
    void clear();

    // In order of creation, which is also the order of their ids.
    const std::vector<Entry>& entries() const { return m_entries; }
    Entry* find(uint32_t objectID);
    const Entry* findByPid(pid_t pid) const;
    Entry* findByPid(pid_t pid);

private:
    std::function<uint32_t()> m_allocateID;
    std::vector<Entry> m_entries;
};

} // namespace platform::coreaudio::pipewire
