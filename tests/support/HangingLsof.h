#pragma once

#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/types.h>

namespace testsupport {

// An lsof that never answers: each run records its pid, then sleeps until it is killed.
class HangingLsof {
public:
    HangingLsof()
    {
        std::ofstream script(path());
        script << "#!/bin/sh\n"
               << "echo $$ > \"$0.pid.new\" && mv \"$0.pid.new\" \"$0.pid\"\n"
               << "exec sleep infinity\n";
        script.close();
        std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
    }

    std::string path() const { return (m_dir / "lsof").string(); }

    // The pid of the latest run, once it has started.
    std::optional<pid_t> pid() const
    {
        std::ifstream file(path() + ".pid");
        pid_t pid = 0;
        if (file >> pid)
            return pid;
        return std::nullopt;
    }

    // Whether the process still exists; one that was killed but not reaped still does, as a zombie.
    static bool exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

private:
    TempDir m_dir;
};

} // namespace testsupport
