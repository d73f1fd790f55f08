#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// How many threads of this process carry the name (as the kernel keeps it: at most 15 characters).
inline int threadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

} // namespace testsupport
