#pragma once

#include "platform/coreaudio/pipewire/Handles.h"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace platform::coreaudio::pipewire {

// The port-to-port links one tap made, kept in step with the set it wants. They belong to this
// program's connection, so they go with it: a killed program leaves no link behind.
class TapLinks {
public:
    struct Ends {
        uint32_t outputNode = 0;
        uint32_t outputPort = 0;
        uint32_t inputNode = 0;
        uint32_t inputPort = 0;
        auto operator<=>(const Ends&) const = default;
    };

    TapLinks() = default;
    TapLinks(const TapLinks&) = delete;
    TapLinks& operator=(const TapLinks&) = delete;

    // Makes the wanted links that are missing and destroys the ones no longer wanted. A link the
    // server refused is not asked for again while it stays wanted.
    void reconcile(pw_core* core, const std::set<Ends>& wanted);
    void clear() { m_links.clear(); }
    bool empty() const { return m_links.empty(); }

private:
    struct Link {
        ProxyHandle proxy;
        Hook hook;
        bool refused = false;
    };
    static void onError(void* data, int seq, int res, const char* message);

    std::map<Ends, std::unique_ptr<Link>> m_links;
};

} // namespace platform::coreaudio::pipewire
