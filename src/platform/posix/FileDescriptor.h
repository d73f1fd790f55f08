#pragma once

// An open file descriptor, closed exactly once by the one object that holds it. Safe in a signal
// handler: it only calls close(2).
namespace platform::posix {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    // Closing reports a write error that the file system delayed until now; true when none was open.
    bool close() noexcept;

private:
    int m_fd;
};

} // namespace platform::posix
