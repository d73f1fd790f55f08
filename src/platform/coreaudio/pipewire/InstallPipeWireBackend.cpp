#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"

#include "platform/coreaudio/pipewire/PipeWireBackend.h"

namespace platform::coreaudio {

void installPipeWireBackend()
{
    installBackend(std::make_shared<pipewire::PipeWireBackend>());
}

} // namespace platform::coreaudio
