#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// The seam of a platform layer: the implementation in use, which the program or a test installs in
// place of the system's. An empty value means nothing is installed, and the layer's fallback answers.
namespace platform {

// The installed value of a layer: a std::shared_ptr, std::function or std::optional, anything that
// tests false when empty. Safe from any thread.
template <typename T> class Installed {
public:
    Installed() = default;
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    // Empty while nothing is installed.
    T current() const
    {
        std::lock_guard lock(m_mutex);
        return m_installed;
    }

    // Installs the value (empty: nothing) and returns the one installed before.
    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_installed, value);
        return value;
    }

private:
    mutable std::mutex m_mutex;
    T m_installed {};
};

// A raw pointer to an object that outlives its installation (a clock, a log sink): read without a
// lock, since every timer and every log line reads it.
template <typename T> class Installed<T*> {
public:
    constexpr Installed() = default;
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    T* current() const { return m_installed.load(std::memory_order_acquire); }
    T* exchange(T* value) { return m_installed.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<T*> m_installed { nullptr };
};

// The one installation of a layer, made on first use so that any caller finds it ready, static
// initialisers of other files too. A layer names its value type and its fallback, a function that
// returns what is in use while nothing is installed (none: nothing is); a layer without a fallback
// has a value type of its own.
template <typename T, auto fallback = nullptr> class Installation {
public:
    Installation() = delete;

    static T current()
    {
        if constexpr (std::is_null_pointer_v<decltype(fallback)>) {
            return installed().current();
        } else {
            T value = installed().current();
            if (value)
                return value;
            return fallback();
        }
    }

    // Installs the value (empty: the fallback again) and returns the one installed before.
    static T install(T value) { return installed().exchange(std::move(value)); }

private:
    static Installed<T>& installed()
    {
        static Installed<T> instance;
        return instance;
    }
};

// A fallback that makes the system's implementation once, on first use, and answers it ever after.
template <typename Interface, typename System> std::shared_ptr<Interface> systemInstance()
{
    static const std::shared_ptr<Interface> system = std::make_shared<System>();
    return system;
}

namespace detail {

template <typename Install> struct InstalledValue;

template <typename T> struct InstalledValue<T (*)(T)> {
    using type = T;
};

} // namespace detail

// Installs a value for as long as it lives, then puts back the one it replaced. Install is the
// layer's installing function, which returns what was installed before; nested scopes unwind in
// order.
template <auto Install> class [[nodiscard]] ScopedInstall {
public:
    using Value = typename detail::InstalledValue<decltype(Install)>::type;

    explicit ScopedInstall(Value value)
        : m_previous(Install(std::move(value)))
    {
    }
    ~ScopedInstall() { Install(std::move(m_previous)); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    Value m_previous;
};

} // namespace platform
