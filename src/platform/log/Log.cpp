/*
 * Flattens each text to a single line and hands it to the current sink, which writes to syslog and
 * standard error unless another is installed.
 */
#include "platform/log/Log.h"

#include <cstdio>
#include <syslog.h>

namespace platform::log {
namespace {

class SystemSink final : public Sink {
public:
    SystemSink() { openlog("varnick", LOG_PID, LOG_USER); }

    void write(std::string_view line) override
    {
        // The precision bounds the output because a string_view need not end in a null, and %s
        // keeps percent signs in the text from acting as a format.
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
};

Sink* systemSink()
{
    static SystemSink sink;
    return &sink;
}

using Seam = Installation<Sink*, systemSink>;

std::string oneLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

} // namespace

void write(std::string_view text)
{
    const std::string line = oneLine(text);
    Seam::current()->write(line);
}

Sink* installSink(Sink* sink)
{
    return Seam::install(sink);
}

} // namespace platform::log
