/*
 * Finds out whether this process may modify PipeWire's "default" metadata object, by connecting to
 * the server and watching what it announces. checkAudioServerAccess() sets up the connection,
 * listen() attaches the callbacks, and runUntilAnswered() iterates the loop while they fill a
 * Probe. The callbacks run on the calling thread, inside the loop's iterations, so the Probe needs
 * no lock.
 */
#include "platform/tcc/AudioServerAccess.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

namespace platform::tcc {
namespace {

struct LoopDeleter {
    void operator()(pw_loop* loop) const { pw_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDeleter {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
struct RegistryDeleter {
    // On the client side a registry is a proxy and is released as one, which has to happen before
    // its core is disconnected.
    void operator()(pw_registry* registry) const { pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry)); }
};

// Keeps a listener hook registered for as long as it lives.
class Hook {
public:
    Hook() = default;
    ~Hook()
    {
        // The link stays null until the hook is added to a listener list, so a hook that was never
        // registered is left alone.
        if (m_hook.link.next)
            spa_hook_remove(&m_hook);
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    spa_hook* get() { return &m_hook; }

private:
    spa_hook m_hook{};
};

// What the server has told us so far.
struct Probe {
    // Stays -1 until listen() has sent its sync request.
    int syncSeq = -1;
    bool synced = false;
    bool failed = false;
    bool metadataFound = false;
    bool metadataWritable = false;
};

void onGlobal(void* data, uint32_t, uint32_t permissions, const char* type, uint32_t, const spa_dict* props)
{
    auto* probe = static_cast<Probe*>(data);
    if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || !props)
        return;
    const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
    if (!name || std::strcmp(name, "default") != 0)
        return;
    // Set whatever the permissions are, so that an object we can see but not modify ends the wait
    // as Refused.
    probe->metadataFound = true;
    // writing a stream's target means calling a method that modifies the metadata object
    probe->metadataWritable = (permissions & PW_PERM_RWX) == PW_PERM_RWX;
}

void onDone(void* data, uint32_t id, int seq)
{
    auto* probe = static_cast<Probe*>(data);
    // The sequence number ties the reply to our own request.
    if (id == PW_ID_CORE && seq == probe->syncSeq)
        probe->synced = true;
}

void onError(void* data, uint32_t id, int, int, const char*)
{
    // An error on another object does not end the wait.
    if (id == PW_ID_CORE)
        static_cast<Probe*>(data)->failed = true;
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = onDone;
    events.error = onError;
    return events;
}();

void initialisePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// PipeWire's method macros cast in C style; the casts are theirs, confined to this function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
void listen(pw_core* core, pw_registry* registry, Hook& coreHook, Hook& registryHook, Probe& probe)
{
    pw_core_add_listener(core, coreHook.get(), &kCoreEvents, &probe);
    pw_registry_add_listener(registry, registryHook.get(), &kRegistryEvents, &probe);
    // The server handles requests in order, so its reply to this sync comes after it has announced
    // the objects that already exist. Sent before the registry was requested, the reply could not
    // show that "default" is absent.
    probe.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
}
#pragma GCC diagnostic pop

// Runs the loop until the probe has its answer or the time is up.
void runUntilAnswered(pw_loop* loop, const Probe& probe, std::chrono::steady_clock::time_point deadline)
{
    pw_loop_enter(loop);
    while (!probe.metadataFound && !probe.synced && !probe.failed) {
        // Worked out again on each pass, since an iteration may return early after some other
        // event. A rest of less than one millisecond is cut to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pw_loop_iterate(loop, static_cast<int>(left.count())) < 0)
            break;
    }
    pw_loop_leave(loop);
}

} // namespace

AudioServerAccess checkAudioServerAccess(std::chrono::milliseconds timeout)
{
    // Taken before connecting, so the set-up counts against the timeout too.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    initialisePipeWire();
    std::unique_ptr<pw_loop, LoopDeleter> loop(pw_loop_new(nullptr));
    if (!loop)
        return AudioServerAccess::NoServer;
    std::unique_ptr<pw_context, ContextDeleter> context(pw_context_new(loop.get(), nullptr, 0));
    if (!context)
        return AudioServerAccess::NoServer;
    std::unique_ptr<pw_core, CoreDeleter> core(pw_context_connect(context.get(), nullptr, 0));
    if (!core)
        return AudioServerAccess::NoServer;
    std::unique_ptr<pw_registry, RegistryDeleter> registry(pw_core_get_registry(core.get(), PW_VERSION_REGISTRY, 0));
    if (!registry)
        return AudioServerAccess::NoServer;

    // Declared after the core and the registry, so the hooks are removed before the objects they
    // listen to and the probe they write to are gone.
    Probe probe;
    Hook coreHook;
    Hook registryHook;
    listen(core.get(), registry.get(), coreHook, registryHook, probe);

    runUntilAnswered(loop.get(), probe, deadline);
    // Finding the object settles the answer even if the sync reply is still outstanding. A timeout
    // or a core error before either one ends as NoServer.
    if (probe.metadataFound)
        return probe.metadataWritable ? AudioServerAccess::Granted : AudioServerAccess::Refused;
    // a server that answered but shows no "default" metadata gives us no way to move streams
    return probe.synced ? AudioServerAccess::Refused : AudioServerAccess::NoServer;
}

} // namespace platform::tcc
