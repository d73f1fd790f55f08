/*
 * Collects log lines in a vector behind one mutex, so that threads may log while a test reads.
 */
#include "support/CapturingSink.h"

namespace platform::log {

CapturingSink::CapturingSink()
    : m_installation(this)
{
}

void CapturingSink::write(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(line);
}

std::vector<std::string> CapturingSink::lines() const
{
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so later writes do not touch it.
    return m_lines;
}

bool CapturingSink::contains(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    // The text must lie within a single line; it is not searched for across two.
    for (const auto& line : m_lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void CapturingSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace platform::log
