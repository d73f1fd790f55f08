#pragma once

namespace platform::coreaudio {

// What the audio server lets this program do, as the permission framework reports it.
enum class AudioServerAccess {
    Granted, // the server is reachable and lets us write its "default" metadata
    Refused, // the server is reachable but does not let us move streams
    NoServer, // no audio server is connected (yet)
};

} // namespace platform::coreaudio
