// A separate process that holds one tap on another process's sound, so that tests can kill it and
// measurements can see its cost apart: `pipewire_tap_holder PID GAIN`. Prints "ready" once the tap runs.
#include "Audio/ProcessTap.h"
#include "BackendTestSupport.h"
#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"

#include <QCoreApplication>

#include <iostream>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: pipewire_tap_holder PID GAIN\n";
        return 2;
    }
    const qint64 pid = std::stoll(argv[1]);
    const float gain = std::stof(argv[2]);
    const auto backend = platform::coreaudio::installPipeWireBackend();
    std::unique_ptr<ProcessTap> tap;
    testsupport::eventually(
        [&] { return testsupport::processOf(pid).has_value() && testsupport::defaultOutputUID().has_value(); });
    const auto process = testsupport::processOf(pid);
    const auto output = testsupport::defaultOutputUID();
    if (!process || !output) {
        std::cerr << "pipewire_tap_holder: no process " << pid << " or no output device\n";
        return 1;
    }
    try {
        tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process->objectID }, *output, gain);
    } catch (const CAError& error) {
        std::cerr << "pipewire_tap_holder: " << error.description() << '\n';
        return 1;
    }
    std::cout << "ready" << std::endl;
    const int status = app.exec();
    tap.reset();
    return status;
}
