/*
 * Turns libpipewire's macro calls into typed inline functions that keep no state and do no error
 * handling, so checking a result is up to the caller. A proxy from registry, bind or createLink
 * belongs to the caller, and a hook given to a listener function must stay in place for as long as
 * it is registered. The loop functions need an order: enter, then iterate on the same thread, then
 * leave.
 */
#pragma once

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

// libpipewire's interface calls are C macros built on C casts; these wrappers keep them in one place.
namespace platform::coreaudio::pipewire::calls {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

inline int addCoreListener(pw_core* core, spa_hook* hook, const pw_core_events* events, void* data)
{
    return pw_core_add_listener(core, hook, events, data);
}

inline int sync(pw_core* core, int seq)
{
    // The server answers with a done event once it has handled what was sent before. The number
    // returned here is the one to look for in that event.
    return pw_core_sync(core, PW_ID_CORE, seq);
}

inline pw_registry* registry(pw_core* core)
{
    return pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
}

inline int addRegistryListener(pw_registry* registry, spa_hook* hook, const pw_registry_events* events, void* data)
{
    return pw_registry_add_listener(registry, hook, events, data);
}

inline pw_proxy* bind(pw_registry* registry, uint32_t id, const char* type, uint32_t version)
{
    return static_cast<pw_proxy*>(pw_registry_bind(registry, id, type, version, 0));
}

inline int addNodeListener(pw_proxy* node, spa_hook* hook, const pw_node_events* events, void* data)
{
    // A bound node is held as a generic pw_proxy and cast back to the interface the macro expects.
    // Nothing checks the cast, so the proxy must have been bound with the node type.
    return pw_node_add_listener(reinterpret_cast<pw_node*>(node), hook, events, data);
}

inline int addClientListener(pw_proxy* client, spa_hook* hook, const pw_client_events* events, void* data)
{
    return pw_client_add_listener(reinterpret_cast<pw_client*>(client), hook, events, data);
}

inline int addMetadataListener(pw_proxy* metadata, spa_hook* hook, const pw_metadata_events* events, void* data)
{
    return pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(metadata), hook, events, data);
}

inline int setMetadataProperty(
    pw_proxy* metadata, uint32_t subject, const char* key, const char* type, const char* value)
{
    return pw_metadata_set_property(reinterpret_cast<pw_metadata*>(metadata), subject, key, type, value);
}

inline pw_proxy* createLink(pw_core* core, const spa_dict* props)
{
    return static_cast<pw_proxy*>(
        pw_core_create_object(core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, props, 0));
}

// Runs func on the loop's thread with a copy of the `size` bytes at `bytes`; returns once it has run.
inline int invoke(pw_loop* loop, spa_invoke_func_t func, const void* bytes, size_t size, void* data)
{
    return pw_loop_invoke(loop, func, 0, bytes, size, true, data);
}

// Queues func with a copy of the `size` bytes at `bytes` and returns without waiting for the loop.
inline int post(pw_loop* loop, spa_invoke_func_t func, const void* bytes, size_t size, void* data)
{
    return pw_loop_invoke(loop, func, 0, bytes, size, false, data);
}

inline int enter(pw_loop* loop)
{
    pw_loop_enter(loop);
    return 0;
}

inline void leave(pw_loop* loop)
{
    pw_loop_leave(loop);
}

inline int fd(pw_loop* loop)
{
    return pw_loop_get_fd(loop);
}

inline int iterate(pw_loop* loop, int timeoutMs)
{
    return pw_loop_iterate(loop, timeoutMs);
}

inline spa_source* addTimer(pw_loop* loop, spa_source_timer_func_t func, void* data)
{
    return pw_loop_add_timer(loop, func, data);
}

inline int armTimer(pw_loop* loop, spa_source* timer, timespec due)
{
    // The null interval makes the timer fire once, and false makes `due` a delay from now instead
    // of a clock time: { 2, 0 } fires in two seconds.
    return pw_loop_update_timer(loop, timer, &due, nullptr, false);
}

#pragma GCC diagnostic pop

} // namespace platform::coreaudio::pipewire::calls
