#pragma once

#include "platform/coreaudio/Backend.h"

namespace platform::coreaudio {

// Makes the audio server the audio system behind every Core Audio call: connects to it (and keeps
// reconnecting when it goes away) and installs the PipeWire backend. Call once on the main thread, once
// the QApplication exists; uninstall with installBackend(nullptr) before the application goes.
void installPipeWireBackend();

} // namespace platform::coreaudio
