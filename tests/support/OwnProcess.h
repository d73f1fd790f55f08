#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// How many entries a folder of /proc/self holds: "fd" counts open descriptors, "task" threads.
inline std::size_t ownEntries(const char* folder)
{
    const std::filesystem::directory_iterator entries(std::filesystem::path("/proc/self") / folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// This process's resident memory in kilobytes (VmRSS), 0 when the kernel does not say.
inline double residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

} // namespace testsupport
