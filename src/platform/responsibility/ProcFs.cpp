/*
 * Answers questions about processes by reading their entries under a root folder laid out like
 * /proc. Most methods build a path with file(), read it whole through readSmallFile() and cut out
 * the part they need; list(), executable() and entry() use readdir, readlink and stat instead. No
 * state is kept but the root, so two calls for one pid may describe different processes if the
 * first ended and its number was reused in between. A read that fails gives an empty optional, or
 * an empty list from list().
 */
#include "platform/responsibility/ProcFs.h"

#include "platform/posix/FileDescriptor.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::responsibility {
namespace {

// Reads a whole small file with plain system calls: these reads run for every process on every scan.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const posix::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A signal that arrives before any byte was read is no failure, so the read is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero marks the end of the file and yields the text, which may be empty. An error drops
        // what was gathered so far, so a caller gets the whole text or nothing.
        if (got <= 0)
            return got == 0 ? std::optional(std::move(text)) : std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

template <typename Number> std::optional<Number> parseNumber(std::string_view text)
{
    Number value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a", "" and a value too large for the type all give
    // nothing. This is also how list() passes over names such as "self".
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> statField(const std::string& path, std::size_t index)
{
    const auto line = readSmallFile(path);
    if (!line)
        return std::nullopt;
    const auto fields = statFieldsAfterCommand(*line);
    if (fields.size() <= index)
        return std::nullopt;
    return fields[index];
}

// The value of `key` in `[group]` of a desktop-style key file.
std::optional<std::string> keyFileValue(const std::string& text, std::string_view group, std::string_view key)
{
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[" + std::string(group) + "]";
            continue;
        }
        // The size test guarantees a character at key.size() for the '=' check below. The key
        // "name" thus matches "name=x", but neither a bare "name" nor "names=x".
        if (!inGroup || line.size() <= key.size() || line.compare(0, key.size(), key) != 0)
            continue;
        if (line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> statFieldsAfterCommand(const std::string& statLine)
{
    std::vector<std::string> fields;
    // The last ')' ends the command name even when the name holds one itself: "7 (a) b) S 1" gives
    // "S" and "1".
    const auto close = statLine.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::size_t start = statLine.find_first_not_of(" \n", close + 1);
    while (start != std::string::npos) {
        const auto end = statLine.find_first_of(" \n", start);
        fields.push_back(statLine.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : statLine.find_first_not_of(" \n", end);
    }
    return fields;
}

ProcFs::ProcFs(std::filesystem::path root)
    : m_root(std::move(root))
{
}

std::string ProcFs::file(pid_t pid, const char* name) const
{
    // plain text: a std::filesystem::path splits itself into components, for every read of every process
    std::string path = m_root.native();
    path += '/';
    path += std::to_string(pid);
    if (*name != '\0') {
        path += '/';
        path += name;
    }
    return path;
}

std::vector<ProcFs::Listed> ProcFs::list() const
{
    // the kernel's listing carries each process entry's inode number, which saves a stat per process
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(m_root.c_str()), ::closedir);
    std::vector<Listed> result;
    if (!directory)
        return result;
    while (const dirent* item = ::readdir(directory.get())) {
        if (const auto pid = parseNumber<pid_t>(item->d_name); pid && *pid > 0)
            result.push_back({ *pid, item->d_ino });
    }
    return result;
}

std::optional<pid_t> ProcFs::parent(pid_t pid) const
{
    // Fields count from 0 after the command name: "42 (a b) S 7" leaves "S" and "7", so index 1 is
    // the parent, 7.
    const auto field = statField(file(pid, "stat"), 1);
    return field ? parseNumber<pid_t>(*field) : std::nullopt;
}

std::optional<std::string> ProcFs::executable(pid_t pid) const
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(file(pid, "exe").c_str(), buffer, sizeof buffer);
    // readlink reports no truncation, so a completely filled buffer is taken as a path that was
    // cut off and gives nothing.
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer)
        return std::nullopt;
    std::string target(buffer, static_cast<std::size_t>(length));
    // an executable replaced on disk (say by a package upgrade) keeps running under its old path
    constexpr std::string_view deleted = " (deleted)";
    // "/usr/bin/app (deleted)" becomes "/usr/bin/app", so processes started before and after the
    // replacement still compare equal in topOfSameExecutable().
    if (target.size() > deleted.size() && target.ends_with(deleted))
        target.resize(target.size() - deleted.size());
    return target;
}

std::optional<std::string> ProcFs::command(pid_t pid) const
{
    auto text = readSmallFile(file(pid, "comm"));
    if (!text)
        return std::nullopt;
    if (!text->empty() && text->back() == '\n')
        text->pop_back();
    return text;
}

std::optional<pid_t> ProcFs::innermostPid(pid_t pid) const
{
    const auto text = readSmallFile(file(pid, "status"));
    if (!text)
        return std::nullopt;
    // The leading newline ties the key to the start of a line, so the same letters inside another
    // line do not match.
    constexpr std::string_view key = "\nNSpid:";
    const auto line = text->find(key);
    // kernels before 4.1 name no namespace pids: every process is in ours
    if (line == std::string::npos)
        return pid;
    const auto end = text->find('\n', line + key.size());
    const std::string_view values = std::string_view(*text).substr(
        line + key.size(), end == std::string::npos ? std::string::npos : end - line - key.size());
    // The value "\t4711\t12" gives 12. With a single namespace the value is "\t4711", where the
    // leading tab is the last separator, and the result is 4711.
    const auto last = values.find_last_of(" \t");
    return parseNumber<pid_t>(last == std::string_view::npos ? values : values.substr(last + 1));
}

std::optional<ProcessEntry> ProcFs::entry(pid_t pid) const
{
    struct stat info { };
    if (::stat(file(pid, "").c_str(), &info) != 0)
        return std::nullopt;
    return ProcessEntry { info.st_uid, info.st_ino };
}

std::optional<FlatpakInfo> ProcFs::flatpak(pid_t pid) const
{
    // The path leads through the process's own root, so it finds the file as the sandbox sees it.
    const auto text = readSmallFile(file(pid, "root/.flatpak-info"));
    if (!text)
        return std::nullopt;
    // The app id is required, while a missing instance id only leaves that field empty.
    auto application = keyFileValue(*text, "Application", "name");
    if (!application || application->empty())
        return std::nullopt;
    return FlatpakInfo { std::move(*application), keyFileValue(*text, "Instance", "instance-id").value_or("") };
}

std::optional<std::string> ProcFs::flatpakAppFromCgroup(pid_t pid) const
{
    // flatpak puts each sandbox into a scope named app-flatpak-<app id>-<number>.scope
    const auto text = readSmallFile(file(pid, "cgroup"));
    if (!text)
        return std::nullopt;
    constexpr std::string_view prefix = "app-flatpak-";
    constexpr std::string_view suffix = ".scope";
    const auto start = text->rfind(prefix);
    if (start == std::string::npos)
        return std::nullopt;
    const auto end = text->find(suffix, start);
    if (end == std::string::npos)
        return std::nullopt;
    const std::string name = text->substr(start + prefix.size(), end - start - prefix.size());
    // An app id may hold dashes itself, so only the last one separates the number:
    // "app-flatpak-org.a-b.App-123.scope" gives "org.a-b.App". Without a dash, with an empty id or
    // with a tail that is not a number, there is no result.
    const auto dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0
        || !parseNumber<unsigned long long>(std::string_view(name).substr(dash + 1)))
        return std::nullopt;
    return name.substr(0, dash);
}

} // namespace platform::responsibility
