#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A /proc-like tree laid out by a test: each process gets a stat line, an exe link and, when it
// runs in a flatpak sandbox, a root/.flatpak-info; a status with its namespace pids and a comm on request.
class ScriptedProc {
public:
    explicit ScriptedProc(std::filesystem::path root)
        : m_root(std::move(root))
    {
        std::filesystem::create_directories(m_root);
    }

    const std::filesystem::path& root() const { return m_root; }

    // A command name with spaces and parentheses, as programs may set: the reader must not trip.
    ScriptedProc& process(pid_t pid, pid_t parent, const std::string& executable, const std::string& command = "a) (b")
    {
        const auto dir = m_root / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (" << command << ") S " << parent
                                    << " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 12345 0 0\n";
        if (!executable.empty())
            std::filesystem::create_symlink(executable, dir / "exe");
        return *this;
    }

    ScriptedProc& flatpak(pid_t pid, const std::string& app, const std::string& instance)
    {
        const auto dir = m_root / std::to_string(pid) / "root";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / ".flatpak-info")
            << "[Application]\nname=" << app << "\nruntime=runtime/x\n\n[Instance]\ninstance-id=" << instance
            << "\nbranch=stable\n";
        return *this;
    }

    // The process's pids from this table's namespace down to its own, as the NSpid line of its status.
    ScriptedProc& namespaces(pid_t pid, const std::vector<pid_t>& pids)
    {
        std::ofstream status(m_root / std::to_string(pid) / "status");
        status << "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" << pid << "\nPid:\t" << pid << "\nNSpid:";
        for (const pid_t inner : pids)
            status << '\t' << inner;
        status << "\nNSpgid:\t" << pid << "\nVmPeak:\t  1234 kB\n";
        return *this;
    }

    ScriptedProc& commandName(pid_t pid, const std::string& name)
    {
        std::ofstream(m_root / std::to_string(pid) / "comm") << name << '\n';
        return *this;
    }

    ScriptedProc& cgroup(pid_t pid, const std::string& text)
    {
        std::ofstream(m_root / std::to_string(pid) / "cgroup") << text;
        return *this;
    }

private:
    std::filesystem::path m_root;
};

} // namespace testsupport
