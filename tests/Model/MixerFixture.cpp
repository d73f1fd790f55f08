/*
 * Builds the world a Mixer test runs in: fakes for audio, desktop, browser scripting and
 * permission are installed before a Mixer exists, and mixer() creates the Mixer on first use.
 * Scripted applications go into the fake desktop and the fake audio backend, and the Mixer meets
 * them when tick() moves the hand-driven clock and steps it. start() has to come before ticking,
 * since it also stops the Mixer's own timer. Window scripts are answered from a map that a mutex
 * guards, because reads run on a queue of their own.
 */
#include "Model/MixerFixture.h"

#include "support/InstallForAllTests.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace ca = platform::coreaudio;

namespace modeltest {
namespace {

// The audio engine opens the permission framework once per program.
const auto* const kPermission = ::testing::AddGlobalTestEnvironment(
    new testsupport::InstallForAllTests<platform::tcc::ScopedOpener>([](std::string_view) {
        // An empty owner with a bare pointer gives a shared_ptr that owns nothing, so dropping the
        // last copy never deletes the static framework.
        return std::shared_ptr<const platform::tcc::Framework>(std::shared_ptr<void>(), &permissionFramework());
    }));

// A script whose answer is copied in at creation, so a later setOutput() changes only scripts
// created after it.
class ScriptedWindowList final : public platform::applescript::Script {
public:
    explicit ScriptedWindowList(std::optional<std::string> output)
        : m_output(std::move(output))
    {
    }
    platform::applescript::Execution execute() override
    {
        // An empty string is still an answer; only a missing one makes the script fail.
        if (m_output)
            return { m_output, std::nullopt };
        return { std::nullopt, std::string("not scriptable") };
    }

private:
    std::optional<std::string> m_output;
};

// The browser a window script talks to: the text between the quotes of its "tell application id" line.
std::string scriptTarget(const std::string& source)
{
    const std::string marker = "tell application id \"";
    const auto start = source.find(marker);
    if (start == std::string::npos)
        return "";
    const auto from = start + marker.size();
    // For tell application id "com.apple.Safari" the result is com.apple.Safari. Without a closing
    // quote the length is huge and substr stops at the end of the source.
    return source.substr(from, source.find('"', from) - from);
}

} // namespace

platform::tcc::FakeFramework& permissionFramework()
{
    // Built on the first call, so it does not matter whether the global environment or a fixture
    // asks first; both get the same object.
    static platform::tcc::FakeFramework framework;
    return framework;
}

void ScriptedBrowsers::setOutput(const std::string& bundleID, const std::string& output)
{
    std::lock_guard lock(m_mutex);
    m_outputs[bundleID] = output;
}

void ScriptedBrowsers::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
}

bool ScriptedBrowsers::available() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

int ScriptedBrowsers::scriptsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

std::unique_ptr<platform::applescript::Script> ScriptedBrowsers::create(const std::string& source)
{
    std::lock_guard lock(m_mutex);
    // Counted before the availability check and before the script executes, so a refused script
    // counts too.
    ++m_runs;
    if (!m_available)
        return nullptr;
    // A source without a known target finds no entry and yields a script that fails, not a null
    // one.
    const auto output = m_outputs.find(scriptTarget(source));
    return std::make_unique<ScriptedWindowList>(
        output == m_outputs.end() ? std::nullopt : std::optional(output->second));
}

MixerFixture::MixerFixture()
    : m_defaults(std::make_unique<platform::defaults::UserDefaults>("com.dorrin.varnick", m_dir.path()))
    , m_backend(std::make_shared<ca::FakeBackend>())
    , m_installedBackend(m_backend)
    , m_workspace(std::make_shared<platform::workspace::FakeWorkspace>())
    , m_installedWorkspace(m_workspace)
    , m_browsers(std::make_shared<ScriptedBrowsers>())
    , m_installedBrowsers(m_browsers)
    , m_installedResponsibility([](pid_t pid) { return pid; })
{
    m_backend->setDefaultOutputDevice(kSpeakers, "Speakers", "speakers-uid");
    // The framework is shared by all tests of the program, so each fixture sets its state again.
    permissionFramework().restoreSymbols();
    permissionFramework().setPreflightResult(0);
}

MixerFixture::~MixerFixture()
{
    // The Mixer goes while the fakes are still installed; the members are destroyed only after
    // this body.
    m_mixer.reset();
    // window reads still under way finish before the desktop they read goes away
    QCoreApplication::processEvents();
}

Mixer& MixerFixture::mixer()
{
    if (!m_mixer) {
        auto bridge = std::make_unique<RecordingBridge>();
        // The Mixer takes ownership below, so this plain pointer is valid only as long as that
        // Mixer lives.
        m_bridge = bridge.get();
        MixerServices services;
        // The callbacks hold the log by shared pointer and not through the fixture, so relaunch()
        // keeps adding to the same log.
        const auto log = m_services;
        services.event
            = [log](const std::string& name, const MixerServices::Parameters& p) { log->events.emplace_back(name, p); };
        services.error
            = [log](const std::string& name, const MixerServices::Parameters& p) { log->errors.emplace_back(name, p); };
        services.applyReporting = [log] { ++log->reportingApplied; };
        services.setUpdatesEnabled = [log](bool enabled) { log->updatesEnabled.push_back(enabled); };
        services.checkForUpdates = [log] { ++log->updateChecks; };
        m_mixer = std::make_unique<Mixer>(*m_defaults, std::move(bridge), std::move(services));
    }
    return *m_mixer;
}

void MixerFixture::start()
{
    mixer().start();
    // With the timer stopped, the Mixer steps only through tick() or a direct step().
    peer().stopTimer();
}

void MixerFixture::relaunch()
{
    m_mixer.reset();
    m_bridge = nullptr;
}

void MixerFixture::addApp(pid_t pid, const std::string& bundleID, const std::string& name,
    std::vector<ca::AudioObjectID> objects, bool playing, bool mic)
{
    m_workspace->add(platform::workspace::regularApplication(pid, bundleID, name));
    for (const ca::AudioObjectID object : objects) {
        m_backend->addProcess({ object, pid, bundleID, playing, mic });
        // Kept beside the backend's own record so that removeApp() can publish the list without
        // the removed objects.
        m_processes.push_back({ object, pid });
    }
}

void MixerFixture::addIdleApp(pid_t pid, const std::string& bundleID, const std::string& name)
{
    m_workspace->add(platform::workspace::regularApplication(pid, bundleID, name));
}

void MixerFixture::addProcess(pid_t pid, ca::AudioObjectID object, bool playing)
{
    // The process has no bundle identifier, so only its pid ties it to an application.
    m_backend->addProcess({ object, pid, std::nullopt, playing, false });
    m_processes.push_back({ object, pid });
}

void MixerFixture::setPlaying(ca::AudioObjectID object, bool playing)
{
    m_backend->setProperty(object, ca::kAudioProcessPropertyIsRunningOutput, ca::UInt32 { playing ? 1u : 0u });
}

void MixerFixture::setMic(ca::AudioObjectID object, bool mic)
{
    m_backend->setProperty(object, ca::kAudioProcessPropertyIsRunningInput, ca::UInt32 { mic ? 1u : 0u });
}

void MixerFixture::removeApp(pid_t pid)
{
    std::erase_if(m_processes, [pid](const Process& process) { return process.pid == pid; });
    publishProcessList();
    m_workspace->remove(pid);
}

void MixerFixture::publishProcessList()
{
    std::vector<ca::AudioObjectID> objects;
    for (const Process& process : m_processes)
        objects.push_back(process.object);
    m_backend->setProperty(ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyProcessObjectList, objects);
}

void MixerFixture::tick(int count)
{
    // Each tick is 50 ms of scripted time: 20 ticks make a second. The clock moves first, so the
    // step sees the new time.
    for (int i = 0; i < count; ++i) {
        m_clock.advance(std::chrono::milliseconds(50));
        peer().step();
    }
}

void MixerFixture::tickToNextScan()
{
    // From a count of 3 this runs two ticks, to 5; from 5 it runs five, to 10.
    do
        tick();
    while (peer().tick() % 5 != 0);
}

bool MixerFixture::runUntil(const std::function<bool()>& condition)
{
    // Measured on the real clock, since the scripted one stands still while events are processed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const MixerRow* MixerFixture::row(const std::string& id) const
{
    // Reads m_mixer directly and creates nothing, so a Mixer must exist already.
    for (const MixerRow& candidate : m_mixer->rows()) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

BrowserTab makeTab(
    std::int64_t id, const std::string& browser, bool audible, bool mic, std::int64_t window, const std::string& title)
{
    BrowserTab tab;
    tab.id = id;
    tab.browser = browser;
    tab.title = title;
    tab.host = "example.com";
    tab.audible = audible;
    tab.mic = mic;
    tab.windowID = window;
    return tab;
}

} // namespace modeltest
