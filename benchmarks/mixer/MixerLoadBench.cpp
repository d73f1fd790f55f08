// What the running Mixer costs on a private audio server, with no window: its process's CPU time over
// a minute while nothing plays, and while five players each run through a tap at 50 %.
#include "Model/Mixer.h"
#include "Model/MixerTestPeer.h"
#include "Model/NullBridge.h"
#include "integration/AudioSession.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace ca = platform::coreaudio;

constexpr auto kWindow = 60s;
constexpr int kPlayers = 5;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A player of the tone under an executable of its own, so that each is an application of its own.
class CopiedPlayer {
public:
    CopiedPlayer(const std::filesystem::path& folder, int index)
    {
        const auto tone = folder / "tone.wav";
        if (!std::filesystem::exists(tone))
            runTool("sox",
                { "-n", "-r", "48000", "-c", "2", "-b", "16", QString::fromStdString(tone.string()), "synth", "600",
                    "sine", "440", "vol", "0.5" });
        const auto executable = folder / ("player" + std::to_string(index));
        std::filesystem::copy_file("/usr/bin/pw-cat", executable, std::filesystem::copy_options::overwrite_existing);
        m_process.start(
            QString::fromStdString(executable.string()), { "--playback", QString::fromStdString(tone.string()) });
        m_process.waitForStarted(5000);
    }
    ~CopiedPlayer()
    {
        m_process.terminate();
        m_process.waitForFinished(2000);
    }
    std::string bundleID() const
    {
        const auto app = platform::workspace::shared().runningApplication(static_cast<pid_t>(m_process.processId()));
        return app && app->bundleIdentifier ? *app->bundleIdentifier : "";
    }

private:
    QProcess m_process;
};

// The Mixer as the program runs it, on its own audio server, with the moving icon off.
struct Scene {
    AudioSession session;
    std::shared_ptr<ca::pipewire::PipeWireBackend> backend = std::make_shared<ca::pipewire::PipeWireBackend>();
    const ca::ScopedBackend installed { backend };
    std::unique_ptr<platform::defaults::UserDefaults> defaults;
    std::unique_ptr<Mixer> mixer;
    std::vector<std::unique_ptr<CopiedPlayer>> players;

    Scene()
    {
        defaults = std::make_unique<platform::defaults::UserDefaults>("com.dorrin.varnick", session.stateDir());
        mixer = std::make_unique<Mixer>(*defaults, std::make_unique<NullBridge>(), MixerServices {});
        mixer->setLiveIcon(false);
        mixer->start();
    }
    ~Scene()
    {
        players.clear();
        mixer.reset();
    }
};

void measure(benchmark::State& state, const std::function<void(Scene&)>& prepare)
{
    for (auto _ : state) {
        Scene scene;
        prepare(scene);
        runEventLoop(2s);
        const double before = cpuSeconds();
        runEventLoop(kWindow);
        const double used = cpuSeconds() - before;
        state.SetIterationTime(static_cast<double>(kWindow.count()));
        state.counters["cpu_pct_of_one_core"] = 100.0 * used / static_cast<double>(kWindow.count());
        state.counters["taps"] = 0;
        for (const MixerRow& row : scene.mixer->rows())
            state.counters["taps"] += scene.mixer->selfTestHasTap(row.id) ? 1 : 0;
    }
}

void idleNothingPlaying(benchmark::State& state)
{
    measure(state, [](Scene&) {});
}
BENCHMARK(idleNothingPlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void fiveTapsRunning(benchmark::State& state)
{
    measure(state, [](Scene& scene) {
        for (int i = 0; i < kPlayers; ++i)
            scene.players.push_back(std::make_unique<CopiedPlayer>(scene.session.stateDir(), i));
        for (const auto& player : scene.players) {
            const std::string id = player->bundleID();
            eventually([&] { return scene.mixer->selfTestIsPlaying(id); });
            scene.mixer->setVolume(id, 0.5);
        }
        eventually([&] { return scene.mixer->selfTestHasTap(scene.players.back()->bundleID()); });
    });
}
BENCHMARK(fiveTapsRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One scan on the real audio server and desktop, with one player: the process list, its grouping
// and the rows, which read the desktop's running applications.
void scanOnTheRealSystem(benchmark::State& state)
{
    Scene scene;
    scene.players.push_back(std::make_unique<CopiedPlayer>(scene.session.stateDir(), 0));
    eventually([&] { return scene.mixer->selfTestIsPlaying(scene.players.back()->bundleID()); });
    MixerTestPeer peer(*scene.mixer);
    peer.stopTimer();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peer.scan();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["processes"] = static_cast<double>(platform::workspace::shared().runningApplications().size());
}
BENCHMARK(scanOnTheRealSystem)->Iterations(200);

} // namespace
