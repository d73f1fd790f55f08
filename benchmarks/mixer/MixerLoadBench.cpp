// What the running Mixer costs on a private audio server, with no window: its process's CPU time over
// a minute while nothing plays (beside as many extra processes of the user, and beside pw-loopback
// idling as a yardstick; a bare 50 ms timer in the same event loop as the floor), and while five
// players each run through a tap at 50 %; and what one volume change costs the main thread when a
// fader drag sends 60 a second.
#include "Model/Mixer.h"
#include "Model/MixerTestPeer.h"
#include "integration/AudioSession.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/responsibility/ProcFs.h"
#include "platform/workspace/Workspace.h"
#include "support/NullBridge.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
namespace ca = platform::coreaudio;

constexpr auto kWindow = 60s;
constexpr int kPlayers = 5;

// A process's user and system time as the kernel accounts it in /proc/<pid>/stat.
double cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    const auto fields = platform::responsibility::statFieldsAfterCommand(line);
    if (fields.size() < 13)
        return 0.0;
    // utime and stime, fields 14 and 15 of the line
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpuSeconds()
{
    return cpuSeconds(::getpid());
}

// Sleeping processes of the user, which the desktop lists as running applications.
class ExtraProcesses {
public:
    explicit ExtraProcesses(int count)
    {
        char program[] = "sleep";
        char duration[] = "3600";
        char* arguments[] = { program, duration, nullptr };
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, arguments, environ) == 0)
                m_pids.push_back(pid);
        }
    }
    ~ExtraProcesses()
    {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ExtraProcesses(const ExtraProcesses&) = delete;
    ExtraProcesses& operator=(const ExtraProcesses&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// Counts the times a file is replaced in its folder (each atomic write renames a new file into place).
class FileWrites {
public:
    explicit FileWrites(const std::filesystem::path& file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(file.filename().native())
    {
        ::inotify_add_watch(m_fd, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites() { ::close(m_fd); }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    int count()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return m_count;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++m_count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    std::string m_name;
    int m_count = 0;
};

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

// Lets the event loop settle for 2 s, then reports the process's CPU over the window as the
// iteration's time and its share of one core.
void measureWindow(benchmark::State& state)
{
    runEventLoop(2s);
    const double before = cpuSeconds();
    runEventLoop(kWindow);
    const double used = cpuSeconds() - before;
    state.SetIterationTime(static_cast<double>(kWindow.count()));
    state.counters["cpu_pct_of_one_core"] = 100.0 * used / static_cast<double>(kWindow.count());
}

void measure(benchmark::State& state, const std::function<void(Scene&)>& prepare)
{
    for (auto _ : state) {
        Scene scene;
        prepare(scene);
        measureWindow(state);
        state.counters["taps"] = 0;
        for (const MixerRow& row : scene.mixer->rows())
            state.counters["taps"] += scene.mixer->selfTestHasTap(row.id) ? 1 : 0;
    }
}

// The floor under the idle figures: the same event loop with nothing but a 50 ms timer, measured the same way.
void idleTimerAlone(benchmark::State& state)
{
    for (auto _ : state) {
        long long ticks = 0;
        platform::dispatch::RepeatingTimer timer(50ms, [&ticks] { ++ticks; });
        timer.start();
        measureWindow(state);
        state.counters["ticks"] = static_cast<double>(ticks);
    }
}
BENCHMARK(idleTimerAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void idleNothingPlaying(benchmark::State& state)
{
    measure(state, [](Scene&) {});
}
BENCHMARK(idleNothingPlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Idle beside as many extra processes of the user as the argument, and beside pw-loopback idling on the
// same server for the same minute; with the settings file's writes in that minute.
void idleBesideProcesses(benchmark::State& state)
{
    for (auto _ : state) {
        const ExtraProcesses extra(static_cast<int>(state.range(0)));
        Scene scene;
        QProcess loopback;
        // its streams left unlinked, so that it idles and plays nothing the Mixer would record as playing
        loopback.start(
            "pw-loopback", { "--capture-props=node.autoconnect=false", "--playback-props=node.autoconnect=false" });
        loopback.waitForStarted(5000);
        runEventLoop(2s);
        const pid_t loopbackPid = static_cast<pid_t>(loopback.processId());
        FileWrites writes(scene.defaults->path());
        const double before = cpuSeconds();
        const double loopbackBefore = cpuSeconds(loopbackPid);
        runEventLoop(kWindow);
        const double used = cpuSeconds() - before;
        const double loopbackUsed = cpuSeconds(loopbackPid) - loopbackBefore;
        const double seconds = static_cast<double>(kWindow.count());
        state.SetIterationTime(seconds);
        state.counters["cpu_pct_of_one_core"] = 100.0 * used / seconds;
        state.counters["pw_loopback_cpu_pct"] = 100.0 * loopbackUsed / seconds;
        state.counters["settings_writes"] = writes.count();
        state.counters["processes"] = static_cast<double>(platform::responsibility::ProcFs().list().size());
        loopback.terminate();
        loopback.waitForFinished(2000);
    }
}
BENCHMARK(idleBesideProcesses)->Arg(16)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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

// One listing of the desktop's running applications beside as many extra processes as the argument:
// what the idle Mixer pays per process, once every 10 s while the popover is closed.
void desktopListing(benchmark::State& state)
{
    const ExtraProcesses extra(static_cast<int>(state.range(0)));
    const auto& desktop = platform::workspace::shared();
    // the first listing describes every process; later ones check each is still the one described
    benchmark::DoNotOptimize(desktop.runningApplications());
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(desktop.runningApplications());
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const double processes = static_cast<double>(platform::responsibility::ProcFs().list().size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["processes"] = processes;
    state.counters["us_per_process"] = micros[micros.size() / 2] / processes;
}
BENCHMARK(desktopListing)->Arg(16)->Arg(400)->Iterations(200);

// A fader drag: 60 volume changes a second on the real desktop, each timed on its own, the event loop
// running between them as it does between a drag's mouse events. Beside as many extra processes as the
// argument.
void setVolumePacedAt60(benchmark::State& state)
{
    const ExtraProcesses extra(static_cast<int>(state.range(0)));
    Scene scene;
    scene.players.push_back(std::make_unique<CopiedPlayer>(scene.session.stateDir(), 0));
    const std::string id = scene.players.back()->bundleID();
    eventually([&] { return scene.mixer->selfTestIsPlaying(id); });
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        const double volume = 0.3 + 0.005 * (step++ % 100);
        const auto start = std::chrono::steady_clock::now();
        scene.mixer->setVolume(id, volume);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        runEventLoop(16ms);
    }
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["core_pct_at_60_per_s"] = mean * 60.0 / 1e4;
    state.counters["processes"] = static_cast<double>(platform::responsibility::ProcFs().list().size());
}
BENCHMARK(setVolumePacedAt60)->Arg(0)->Arg(400)->Iterations(600);

} // namespace
