#pragma once

#include "platform/log/Log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

// Collects entries in memory, for tests. Installs itself on construction and restores the previous
// sink on destruction.
class CapturingSink final : public Sink {
public:
    CapturingSink();
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;

    void write(std::string_view line) override;
    std::vector<std::string> lines() const;
    // Whether any entry contains the given text.
    bool contains(std::string_view text) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Last, so that the sink is whole while it is installed.
    ScopedInstall<&installSink> m_installation;
};

} // namespace platform::log
