// The `--list` diagnostic against the real audio system: installs the PipeWire backend and prints it.
#include "App/ProcessListing.h"
#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::coreaudio::installPipeWireBackend();
    printProcessListing(std::cout);
    platform::coreaudio::installBackend(nullptr);
    return 0;
}
