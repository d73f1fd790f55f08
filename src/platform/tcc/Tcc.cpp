#include "platform/tcc/Tcc.h"

#include "platform/tcc/AudioServerFramework.h"

#include <mutex>

namespace platform::tcc {
namespace {

std::shared_ptr<const Framework> openSystem(std::string_view path)
{
    if (path != kFrameworkPath)
        return nullptr;
    return std::make_shared<const AudioServerFramework>();
}

class Installation {
public:
    Opener current() const
    {
        std::lock_guard lock(m_mutex);
        return m_opener ? m_opener : Opener(openSystem);
    }

    void set(Opener opener)
    {
        std::lock_guard lock(m_mutex);
        m_opener = std::move(opener);
    }

private:
    mutable std::mutex m_mutex;
    Opener m_opener;
};

Installation& installation()
{
    static Installation instance;
    return instance;
}

} // namespace

std::shared_ptr<const Framework> open(std::string_view path)
{
    return installation().current()(path);
}

void installOpener(Opener opener)
{
    installation().set(std::move(opener));
}

void restoreSystem()
{
    installation().set(nullptr);
}

} // namespace platform::tcc
