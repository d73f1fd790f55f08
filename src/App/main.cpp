#include "App/Migration.h"
#include "App/ProcessListing.h"
#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string_view>

namespace {

bool hasArgument(int argc, char** argv, std::string_view argument)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == argument)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    auto& defaults = platform::defaults::UserDefaults::standard();
    SettingsMigration::run(defaults);

    if (hasArgument(argc, argv, "--list")) {
        // The audio system's connection is driven by Qt's event loop, so the listing needs the core
        // application object (no windows, no tray).
        QCoreApplication app(argc, argv);
        {
            const auto backend = platform::coreaudio::installPipeWireBackend();
            printProcessListing(std::cout);
            std::cout.flush();
        }
        defaults.synchronize();
        return 0;
    }

    defaults.synchronize();
    std::fputs("Varnick: the menu-bar application is not built yet; only --list is available.\n", stderr);
    return 1;
}
