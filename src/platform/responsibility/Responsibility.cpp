#include "platform/responsibility/Responsibility.h"

#include "platform/responsibility/ResponsibleProcess.h"

#include <mutex>
#include <optional>

namespace platform::responsibility {
namespace {

ResponsibleFn systemFunction()
{
    return [](pid_t pid) { return responsibleProcess(ProcFs(), pid); };
}

// What tests installed in place of the system's function; nothing while the system's is in use.
class Installation {
public:
    ResponsibleFn current() const
    {
        std::lock_guard lock(m_mutex);
        return m_installed ? *m_installed : systemFunction();
    }

    void set(std::optional<ResponsibleFn> fn)
    {
        std::lock_guard lock(m_mutex);
        m_installed = std::move(fn);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<ResponsibleFn> m_installed;
};

Installation& installation()
{
    static Installation instance;
    return instance;
}

} // namespace

ResponsibleFn lookup()
{
    return installation().current();
}

void install(ResponsibleFn fn)
{
    installation().set(std::move(fn));
}

void restoreSystem()
{
    installation().set(std::nullopt);
}

} // namespace platform::responsibility
