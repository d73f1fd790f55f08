/*
 * Turns the set of port pairs a tap wants into PipeWire link objects, with one map entry per pair.
 * A refused pair keeps its entry, so it is not asked for again until a reconcile() without it
 * erases that entry. A refusal can also arrive later through onError(), whose data pointer is the
 * entry's Link.
 */
#include "platform/coreaudio/pipewire/TapLinks.h"

#include "platform/coreaudio/pipewire/Calls.h"
#include "platform/log/Log.h"

#include <string>

namespace platform::coreaudio::pipewire {
namespace {

PropertiesHandle linkProperties(const TapLinks::Ends& ends)
{
    PropertiesHandle props(pw_properties_new(nullptr, nullptr));
    pw_properties_setf(props.get(), PW_KEY_LINK_OUTPUT_NODE, "%u", ends.outputNode);
    pw_properties_setf(props.get(), PW_KEY_LINK_OUTPUT_PORT, "%u", ends.outputPort);
    pw_properties_setf(props.get(), PW_KEY_LINK_INPUT_NODE, "%u", ends.inputNode);
    pw_properties_setf(props.get(), PW_KEY_LINK_INPUT_PORT, "%u", ends.inputPort);
    // Owned by our connection: destroying the proxy, or losing the connection, removes the link.
    pw_properties_set(props.get(), PW_KEY_OBJECT_LINGER, "false");
    return props;
}

} // namespace

void TapLinks::reconcile(pw_core* core, const std::set<Ends>& wanted)
{
    // Erasing an entry destroys its proxy, and with it the link; it also forgets a refusal.
    std::erase_if(m_links, [&](const auto& entry) { return wanted.count(entry.first) == 0; });
    for (const auto& ends : wanted) {
        if (m_links.count(ends) != 0)
            continue;
        auto link = std::make_unique<Link>();
        const auto props = linkProperties(ends);
        link->proxy.reset(calls::createLink(core, &props->dict));
        if (link->proxy) {
            static const pw_proxy_events events = [] {
                pw_proxy_events e {};
                e.version = PW_VERSION_PROXY_EVENTS;
                e.error = &TapLinks::onError;
                return e;
            }();
            // The Link's address is handed out before the move into the map; moving the unique_ptr
            // leaves the Link itself where it is.
            pw_proxy_add_listener(link->proxy.get(), link->hook.get(), &events, link.get());
        } else {
            link->refused = true;
        }
        m_links.emplace(ends, std::move(link));
    }
}

void TapLinks::onError(void* data, int, int res, const char* message)
{
    auto* link = static_cast<Link*>(data);
    // Only the first error of a link is logged.
    if (!link->refused)
        platform::log::write("Varnick: tap link refused (" + std::to_string(res) + "): " + (message ? message : ""));
    link->refused = true;
}

} // namespace platform::coreaudio::pipewire
