/*
 * Transfers and closes a descriptor by swapping in -1, which marks an object that holds none.
 */
#include "platform/posix/FileDescriptor.h"

#include <unistd.h>
#include <utility>

namespace platform::posix {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool FileDescriptor::close() noexcept
{
    // Cleared first, so a repeated close cannot hit a number that is in use again.
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
}

} // namespace platform::posix
