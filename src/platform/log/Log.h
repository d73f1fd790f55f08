#pragma once

#include "platform/Installed.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The system log: one entry per line. The program writes to syslog (journald picks it up) and to
// standard error; tests install a capturing sink in its place.
namespace platform::log {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes one entry. Line breaks inside the text become spaces, so an entry is always one line.
// Safe from any thread, but not from a real-time audio callback.
void write(std::string_view text);

// Replaces the sink that receives every entry; nullptr restores the system log. Returns the previous
// sink that was installed (nullptr for the system log).
Sink* installSink(Sink* sink);

} // namespace platform::log
