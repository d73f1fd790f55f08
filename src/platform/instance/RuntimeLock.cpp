/*
 * Takes an exclusive flock without waiting and keeps the outcome as a state; the lock belongs to
 * the open file, so the descriptor is kept just when the lock was won.
 */
#include "platform/instance/RuntimeLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>

namespace platform::instance {

RuntimeLock::RuntimeLock(const std::string& name)
{
    // Without a folder the members keep their defaults, and the state stays Unavailable.
    if (const auto folder = runtimeFolder())
        *this = RuntimeLock(*folder, name);
}

RuntimeLock::RuntimeLock(const std::filesystem::path& folder, const std::string& name)
    // close-on-exec: a child process must not keep the lock after this process has ended
    : m_file(::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    if (!m_file.valid())
        return;
    int result = 0;
    do {
        result = ::flock(m_file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Held;
        return;
    }
    // The state is derived before the close, which may overwrite errno.
    m_state = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
    m_file.close();
}

std::optional<std::filesystem::path> RuntimeLock::runtimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder != '/')
        return std::nullopt;
    return std::filesystem::path(folder);
}

} // namespace platform::instance
