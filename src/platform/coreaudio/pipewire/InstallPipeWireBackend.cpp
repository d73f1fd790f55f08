/*
 * Creates the PipeWire backend and hands it to a scoped result that keeps it installed.
 */
#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"

#include "platform/coreaudio/pipewire/PipeWireBackend.h"

namespace platform::coreaudio {

ScopedBackend installPipeWireBackend()
{
    return ScopedBackend(std::make_shared<pipewire::PipeWireBackend>());
}

} // namespace platform::coreaudio
