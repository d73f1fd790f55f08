#pragma once

#include "platform/coreaudio/Backend.h"

namespace platform::coreaudio {

// Makes the audio server the audio system behind every Core Audio call while the result lives:
// connects to it (and keeps reconnecting when it goes away) and installs the PipeWire backend. Call
// once on the main thread, once the QApplication exists; let the result go before the application.
ScopedBackend installPipeWireBackend();

} // namespace platform::coreaudio
