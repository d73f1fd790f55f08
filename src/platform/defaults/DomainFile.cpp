/*
 * Keeps one settings domain in a property list file. read() sorts the outcome into states, so that
 * a caller can tell a file that isn't there from one that can't be opened or parsed; setAside()
 * moves the file out of the way under a new name, and write() replaces it. The constructor does
 * not check the domain name, so isValidDomain() has to be asked first. System failures are
 * reported as text made from errno.
 */
#include "platform/defaults/DomainFile.h"

#include "platform/dispatch/Clock.h"
#include "platform/plist/XmlCodec.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/HomeDirectory.h"
#include "platform/posix/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::defaults {
namespace {

using posix::FileDescriptor;

// Call this right after the failing call, before anything else can change errno.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::error_code(errno, std::generic_category()).message();
}

bool readAll(int fd, std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        // An interrupted read falls through both checks and is tried again. On failure the text
        // may hold part of the file.
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
    }
}

// Settings may be private: folders the program creates are the user's alone.
bool makeDirectories(const std::filesystem::path& directory)
{
    struct stat info { };
    if (::stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // Missing parents are made first, from the top down. The comparison ends the recursion at the
    // root, which is its own parent.
    if (directory.has_parent_path() && directory.parent_path() != directory
        && !makeDirectories(directory.parent_path()))
        return false;
    // EEXIST counts as success because another process may have made the folder since the stat().
    return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean the flag or the call is unsupported. Any other, EEXIST included, goes
    // back with errno intact, which setAside() relies on.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename still refuse to link over an existing name.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

std::string utcStamp(dispatch::Clock::Wall time)
{
    // Whole seconds only, so two copies kept within one second get the same stamp.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
    return buffer;
}

} // namespace

std::filesystem::path configDirectory()
{
    // Only an absolute $XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / "varnick";
    return posix::homeDirectory() / ".config" / "varnick";
}

bool isValidDomain(std::string_view domain)
{
    // The leading dot check also stops "..", and a NUL would cut the path short at c_str(). "a.b"
    // passes; ".a" and "a/b" do not.
    return !domain.empty() && domain.front() != '.' && domain.find('/') == std::string_view::npos
        && domain.find('\0') == std::string_view::npos;
}

DomainFile::DomainFile(const std::filesystem::path& directory, const std::string& domain)
    : m_path(directory / (domain + ".plist"))
{
}

DomainFile::Contents DomainFile::read() const
{
    using State = Contents::State;
    FileDescriptor fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        // ENOTDIR means that a parent in the path is not a folder, so the file can't exist either;
        // the default state is Missing.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return { State::Inaccessible, {}, errnoText("cannot open") };
    }
    std::string text;
    // A folder in the file's place opens for reading but fails here, and so counts as
    // Inaccessible, not Damaged.
    if (!readAll(fd.get(), text))
        return { State::Inaccessible, {}, errnoText("cannot read") };
    std::string error;
    const auto value = plist::parseXml(text, &error);
    if (!value)
        return { State::Damaged, {}, error };
    // Well-formed XML can still have another type at its root, such as an array.
    auto values = value->dictionaryValue();
    if (!values)
        return { State::Damaged, {}, "the file does not hold a dictionary" };
    return { State::Read, std::move(*values), {} };
}

bool DomainFile::write(const plist::Dictionary& values, std::string& problem) const
{
    std::string error;
    // Encoding comes before any change on disk, so values that can't be encoded leave the present
    // file untouched.
    const auto text = plist::writeXml(values, &error);
    if (!text) {
        problem = error;
        return false;
    }
    const auto directory = m_path.parent_path();
    if (!makeDirectories(directory)) {
        problem = errnoText("cannot create " + directory.string());
        return false;
    }
    return posix::replaceFile(m_path, *text, problem);
}

std::optional<std::filesystem::path> DomainFile::setAside(std::string& problem) const
{
    const std::string base = m_path.string() + ".corrupt-" + utcStamp(dispatch::Clock::current().now());
    // The names tried are the base, then base-2 up to base-100.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (moveWithoutReplacing(m_path.string(), target))
            return target;
        // Only a taken name is worth another try; other errors would not go away with a new
        // suffix.
        if (errno != EEXIST) {
            problem = errnoText("cannot rename " + m_path.string());
            return std::nullopt;
        }
    }
    problem = "too many kept copies beside " + m_path.string();
    return std::nullopt;
}

void DomainFile::removeAbandonedWrites() const
{
    posix::removeAbandonedReplacements(m_path);
}

} // namespace platform::defaults
