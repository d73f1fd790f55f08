#include "platform/posix/ReplaceFile.h"

#include "platform/posix/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::posix {
namespace {

// Removes a temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void keep() { m_path.clear(); }

private:
    std::string m_path;
};

std::string errnoText(const std::string& what)
{
    return what + ": " + std::error_code(errno, std::generic_category()).message();
}

bool writeAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            done += static_cast<std::size_t>(count);
    }
    return true;
}

// The rename reaches the disk only once the folder itself is flushed.
bool syncDirectory(const std::filesystem::path& directory)
{
    FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

} // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view contents, std::string& problem)
{
    const auto directory = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // a fresh name that no one else can have made, so nothing already there is written through
    std::string temporaryPath = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!fd.valid()) {
        problem = errnoText("cannot create a temporary file");
        return false;
    }
    TemporaryFile temporary(temporaryPath);
    if (!writeAll(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close()) {
        problem = errnoText("cannot write " + temporaryPath);
        return false;
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        problem = errnoText("cannot replace " + path.string());
        return false;
    }
    temporary.keep();
    if (!syncDirectory(directory)) {
        problem = errnoText("cannot flush " + directory.string());
        return false;
    }
    return true;
}

} // namespace platform::posix
