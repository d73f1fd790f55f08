#pragma once

#include <chrono>

namespace platform::tcc {

enum class AudioServerAccess {
    Granted,   // the server is reachable and lets us write its "default" metadata
    Refused,   // the server is reachable but does not let us move streams
    NoServer,  // no audio server answered in time
};

// Connects to the PipeWire server, waits for its registry to announce its objects, checks our
// permissions on the "default" metadata and disconnects. Blocks the calling thread up to the
// time-out; safe from any thread.
AudioServerAccess checkAudioServerAccess(std::chrono::milliseconds timeout);

} // namespace platform::tcc
