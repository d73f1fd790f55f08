#include "App/AppDelegate.h"
#include "App/Migration.h"
#include "App/ProcessListing.h"
#include "App/SelfTest.h"
#include "Model/Mixer.h"
#include "Model/TabBridgePort.h"
#include "Services/Reporting.h"
#include "Services/UpdateChecker.h"
#include "UI/Popover/PopoverView.h"
#include "UI/Settings/SettingsView.h"
#include "platform/bundle/Bundle.h"
#include "platform/coreaudio/pipewire/InstallPipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/instance/SingleInstance.h"
#include "platform/posix/OpenFileLimit.h"
#include "platform/termination/TerminationSignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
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

// `--selftest` followed by the bundle identifier under test, as the launch sequence reads it.
bool selfTestRequested(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == std::string_view("--selftest"))
            return true;
    }
    return false;
}

int refuseSecondStart(bool selfTest)
{
    if (!selfTest) {
        std::cerr << "Varnick is already running.\n";
        return 1;
    }
    // an earlier run's report must not pass for this one's
    std::error_code ignored;
    std::filesystem::remove(SelfTest::kReportPath, ignored);
    std::cerr << "Varnick is already running: quit it first, then run the self test "
                 "(it drives a Varnick of its own and quits when done).\n";
    return 1;
}

int listProcesses(int argc, char** argv, platform::defaults::UserDefaults& defaults)
{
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

AppDelegate::Views views()
{
    return { .popover =
                 [](Mixer& mixer, QWidget* parent, std::function<void()> openSettings) {
                     auto* view = new PopoverView(mixer, parent);
                     QObject::connect(view, &PopoverView::settingsRequested, view, std::move(openSettings));
                     return view;
                 },
        .settings = [](Mixer& mixer, QWidget* parent) { return new SettingsView(mixer, parent); } };
}

// The Mixer reports to reporting and the shared update checker.
MixerServices mixerServices()
{
    MixerServices services;
    services.event = [](const std::string& name, const MixerServices::Parameters& parameters) {
        Reporting::event(name, parameters);
    };
    services.error
        = [](const std::string& message, const MixerServices::Parameters& tags) { Reporting::error(message, tags); };
    services.applyReporting = [] { Reporting::apply(); };
    services.setUpdatesEnabled = [](bool enabled) { UpdateChecker::shared().setEnabled(enabled); };
    services.checkForUpdates = [] { UpdateChecker::shared().check(); };
    return services;
}

// Waits, boundedly, for the crash client to deliver the end of its session.
void endReporting()
{
    QEventLoop loop;
    bool ended = false;
    Reporting::end([&] {
        ended = true;
        loop.quit();
    });
    if (ended)
        return;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
}

int runApplication(int argc, char** argv, platform::defaults::UserDefaults& defaults)
{
    QApplication app(argc, argv);
    // a tray program: closing the settings window never ends it
    app.setQuitOnLastWindowClosed(false);

    using platform::instance::SingleInstance;
    SingleInstance instance(
        QString::fromStdString(platform::bundle::Bundle::main().bundleIdentifier().value_or("com.dorrin.varnick")));
    const bool selfTest = selfTestRequested(argc, argv);
    // a self test needs the audio to itself and quits when done: a running Varnick is not asked to show itself
    const auto claim = instance.claim(selfTest ? SingleInstance::Reopen::DoNotAsk : SingleInstance::Reopen::Ask);
    if (claim == SingleInstance::Claim::AskedToReopen)
        return 0;
    if (claim == SingleInstance::Claim::AlreadyRunning)
        return refuseSecondStart(selfTest);

    // logout and `kill` end the program the way Quit does
    platform::termination::TerminationSignals termination;
    QObject::connect(&termination, &platform::termination::TerminationSignals::received, &app, &QCoreApplication::quit,
        Qt::QueuedConnection);

    // The delegate goes first: its Mixer stops and destroys every tap while the audio server is still
    // connected; then the connection is flushed and closed.
    const int status = [&] {
        const auto backend = platform::coreaudio::installPipeWireBackend();
        AppDelegate delegate(
            std::make_unique<Mixer>(defaults, std::make_unique<TabBridgePort>(), mixerServices()), views());
        QObject::connect(&instance, &platform::instance::SingleInstance::reopenRequested, &delegate,
            &AppDelegate::applicationShouldHandleReopen);
        // from here on there is something to end cleanly: reporting, the tray item, taps
        termination.startDelivering();
        delegate.applicationDidFinishLaunching(QCoreApplication::arguments());
        return app.exec();
    }();
    defaults.synchronize();
    endReporting();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // a large settings file may take a while to load, and a request to end is honoured meanwhile
    platform::termination::endAtOnceOnRequest();
    // the bridge's connections and the audio server's must not run out of the desktop's 1,024 files
    platform::posix::raiseOpenFileLimit();
    auto& defaults = platform::defaults::UserDefaults::standard();
    SettingsMigration::run(defaults);
    if (hasArgument(argc, argv, "--list"))
        return listProcesses(argc, argv, defaults);
    return runApplication(argc, argv, defaults);
}
