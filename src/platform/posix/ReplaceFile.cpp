#include "platform/posix/ReplaceFile.h"

#include "platform/posix/FileDescriptor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// The temporary name of a replacement: ".<name>." and the six characters mkostemp chose.
constexpr std::string_view kTemplateEnd = "XXXXXX";

std::string temporaryPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".";
}

bool isTemporaryName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kTemplateEnd.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A writer holds its temporary file locked until the file is renamed into place, so a lock that can
// be taken marks a file whose writer is gone.
bool isAbandoned(const std::filesystem::path& temporary)
{
    FileDescriptor fd(::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info { };
    return fd.valid() && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)
        && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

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
    const auto directory = folderOf(path);
    // a fresh name that no one else can have made, so nothing already there is written through
    std::string temporaryPath = (directory / (temporaryPrefix(path) + std::string(kTemplateEnd))).string();
    FileDescriptor fd(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!fd.valid()) {
        problem = errnoText("cannot create a temporary file");
        return false;
    }
    TemporaryFile temporary(temporaryPath);
    // held through a second descriptor until the rename, after the first is closed to see its errors;
    // where the file system has no locks, no one can take the file for abandoned either
    const FileDescriptor lock(::dup(fd.get()));
    if (lock.valid())
        ::flock(lock.get(), LOCK_EX);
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

void removeAbandonedReplacements(const std::filesystem::path& path)
{
    const auto directory = folderOf(path);
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto& found = entry->path();
        if (isTemporaryName(found.filename().string(), prefix) && isAbandoned(found))
            ::unlink(found.c_str());
    }
}

} // namespace platform::posix
