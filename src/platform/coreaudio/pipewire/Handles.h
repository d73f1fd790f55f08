#pragma once

#include <pipewire/pipewire.h>

#include <memory>

// Owning handles for libpipewire objects: each is released exactly once, by the one object that holds it.
namespace platform::coreaudio::pipewire {

template <auto Release> struct Releaser {
    template <typename T> void operator()(T* handle) const noexcept { Release(handle); }
};

inline void disconnectCore(pw_core* core) noexcept
{
    pw_core_disconnect(core);
}

using LoopHandle = std::unique_ptr<pw_loop, Releaser<pw_loop_destroy>>;
using ContextHandle = std::unique_ptr<pw_context, Releaser<pw_context_destroy>>;
using CoreHandle = std::unique_ptr<pw_core, Releaser<disconnectCore>>;
using ProxyHandle = std::unique_ptr<pw_proxy, Releaser<pw_proxy_destroy>>;
using StreamHandle = std::unique_ptr<pw_stream, Releaser<pw_stream_destroy>>;
using FilterHandle = std::unique_ptr<pw_filter, Releaser<pw_filter_destroy>>;
using PropertiesHandle = std::unique_ptr<pw_properties, Releaser<pw_properties_free>>;

// A listener registration; removing it on destruction means no event reaches an object that is gone.
// Declare it after the handle it listens to, so it is removed before that handle is released.
class Hook {
public:
    Hook() = default;
    ~Hook() { reset(); }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    spa_hook* get() { return &m_hook; }
    void reset() noexcept
    {
        if (m_hook.link.next != nullptr)
            spa_hook_remove(&m_hook);
        m_hook = {};
    }

private:
    spa_hook m_hook {};
};

template <typename T> pw_proxy* asProxy(T* object)
{
    return reinterpret_cast<pw_proxy*>(object);
}

} // namespace platform::coreaudio::pipewire
