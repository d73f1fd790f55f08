#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::responsibility {

// What a flatpak sandbox tells about itself in its .flatpak-info file.
struct FlatpakInfo {
    std::string application; // the app id, e.g. "org.videolan.VLC"
    std::string instance; // the id of one running sandbox

    bool operator==(const FlatpakInfo&) const = default;
};

// Who owns a process, and which process it is: a pid taken again by a later process gets a new
// entry in the table, with another inode number.
struct ProcessEntry {
    uid_t owner = 0;
    ino_t instance = 0;

    bool operator==(const ProcessEntry&) const = default;
};

// Reads the kernel's process table. Every read goes to the file system at the moment it is asked
// for; nothing is cached, so a process that ended simply stops answering. The root is configurable
// so that tests can lay out a /proc of their own.
class ProcFs {
public:
    explicit ProcFs(std::filesystem::path root = "/proc");

    const std::filesystem::path& root() const { return m_root; }

    // Every process (not thread) in the table, in no particular order, each with the inode number
    // of its entry (as entry() gives it).
    struct Listed {
        pid_t pid = 0;
        ino_t instance = 0;
    };
    std::vector<Listed> list() const;
    // The parent process; nothing when the process does not exist.
    std::optional<pid_t> parent(pid_t pid) const;
    // The path of the executable the process runs; nothing for kernel threads, zombies and
    // processes of other users.
    std::optional<std::string> executable(pid_t pid) const;
    // The command name the kernel keeps for the process (at most 15 characters), readable for every process.
    std::optional<std::string> command(pid_t pid) const;
    // The pid the process has in its own pid namespace (the last of its NSpid line): in a sandbox with a
    // namespace of its own that is not the pid of this table. The pid itself where the kernel has no such line.
    std::optional<pid_t> innermostPid(pid_t pid) const;
    // The process's entry in the table; nothing when the process does not exist.
    std::optional<ProcessEntry> entry(pid_t pid) const;
    // The sandbox the process runs in, when it is a flatpak app.
    std::optional<FlatpakInfo> flatpak(pid_t pid) const;
    // The flatpak app id named by the process's control group, for sandboxes whose .flatpak-info
    // cannot be read.
    std::optional<std::string> flatpakAppFromCgroup(pid_t pid) const;

private:
    // The path of the process's entry, or of the named file in it when `name` is not empty.
    std::string file(pid_t pid, const char* name) const;

    std::filesystem::path m_root;
};

// The fields of the kernel's stat line after the command name, which may itself hold spaces and
// parentheses: the first is the state, the second the parent pid.
std::vector<std::string> statFieldsAfterCommand(const std::string& statLine);

} // namespace platform::responsibility
