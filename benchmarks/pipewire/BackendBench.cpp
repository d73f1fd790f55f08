// Figures of the PipeWire backend against a private audio server: reading the process list from the
// table, the latency a tap adds, what the tap's pass-through costs next to pw-loopback's, how long
// making and removing a tap takes, how late the main thread gets while the server is stopped or its
// session manager gone, every gap heard while taps come and go, and what output changes leave behind.
#include "Audio/AudioProcesses.h"
#include "Audio/ProcessTap.h"
#include "integration/AudioSession.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"
#include "platform/coreaudio/pipewire/HandOver.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/coreaudio/pipewire/ServerFaults.h"
#include "platform/coreaudio/pipewire/Session.h"
#include "support/OwnProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::Graph;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

// The server with our backend installed, torn down in the right order.
struct Setup {
    AudioSession session;
    std::shared_ptr<PipeWireBackend> backend = std::make_shared<PipeWireBackend>();
    const ca::ScopedBackend installed { backend };

    const Graph& graph() const { return backend->connection().graph(); }
    // Moves the process's stream onto the named sink.
    void pin(qint64 pid, const char* sinkName) const
    {
        auto* connected = backend->connection().readySession();
        const uint32_t node = outputNodeOf(graph(), pid);
        for (const auto& [id, sink] : graph().nodes()) {
            if (sink.name == sinkName)
                connected->setMetadata(node, Graph::kTargetKey, "Spa:Id", std::to_string(sink.serial).c_str());
        }
    }
    bool linkedTo(qint64 pid, const std::string& sinkName) const
    {
        return testsupport::linkedTo(graph(), pid, sinkName);
    }
};

// Starts a process and keeps it until the object goes.
struct Child {
    QProcess process;
    Child(const QString& program, const QStringList& arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        process.waitForStarted(5000);
    }
    ~Child()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    qint64 pid() const { return process.processId(); }
};

// PipeWire's own loopback doing the same pass-through: a virtual sink the player is moved onto and a
// playback stream from it to the speakers.
std::unique_ptr<Child> loopbackFor(const Setup& setup, qint64 player)
{
    auto loopback = std::make_unique<Child>(QStringLiteral("pw-loopback"),
        QStringList { "--capture-props=media.class=Audio/Sink/Virtual node.name=loopback-sink",
            "--playback-props=target.object=test-speakers" });
    eventually([&] {
        return std::any_of(setup.graph().nodes().begin(), setup.graph().nodes().end(),
            [](const auto& entry) { return entry.second.name == "loopback-sink"; });
    });
    setup.pin(player, "loopback-sink");
    eventually([&] { return setup.linkedTo(player, "loopback-sink"); });
    return loopback;
}

QString cycleProbe()
{
    return QCoreApplication::applicationDirPath() + "/pipewire_cycle_probe";
}

// The most frequent number of cycles from the player to the speakers' monitor.
double cyclesToSpeakers()
{
    QProcess recorder;
    recorder.start(cycleProbe(), { "record", "2" });
    recorder.waitForStarted(5000);
    while (recorder.state() != QProcess::NotRunning)
        runEventLoop(50ms);
    const std::string output = recorder.readAllStandardOutput().toStdString();
    std::smatch match;
    // No answer, or one that most samples do not agree with, is no figure.
    if (!std::regex_search(output, match, std::regex("cycles (\\d+) in (\\d+) of (\\d+)"))
        || 2 * std::stod(match[2]) <= std::stod(match[3]))
        return -1;
    return std::stod(match[1]);
}

// CPU time of every thread of the process, in milliseconds.
double cpuMilliseconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const auto& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task).toStdString());
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        total += nanoseconds / 1e6;
    }
    return total;
}

double cpuOver(qint64 pid, std::chrono::milliseconds window)
{
    const double before = cpuMilliseconds(pid);
    runEventLoop(window);
    return cpuMilliseconds(pid) - before;
}

void BM_ListFiftyProcessObjects(benchmark::State& state)
{
    Setup setup;
    std::vector<std::unique_ptr<TonePlayer>> players;
    for (int i = 0; i < 50; ++i)
        players.push_back(std::make_unique<TonePlayer>(TonePlayer::Tool::PwPlay, setup.session.stateDir()));
    if (!eventually([] { return AudioProcesses::list().size() >= 50; }, 20s)) {
        state.SkipWithError("the 50 players did not appear");
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto processes = AudioProcesses::list();
        listed = processes.size();
        benchmark::DoNotOptimize(processes.data());
    }
    state.counters["process_objects"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListFiftyProcessObjects)->Unit(benchmark::kMicrosecond);

void BM_TapAddedLatency(benchmark::State& state)
{
    for (auto _ : state) {
        Setup setup;
        Child player(cycleProbe(), { "play" });
        if (!eventually([&] { return processOf(player.pid()) && setup.linkedTo(player.pid(), "test-speakers"); })) {
            state.SkipWithError("the player did not appear");
            return;
        }
        const double direct = cyclesToSpeakers();
        const auto loopback = loopbackFor(setup, player.pid());
        runEventLoop(300ms);
        const double looped = cyclesToSpeakers();
        state.counters["direct_quanta"] = direct;
        state.counters["loopback_added_quanta"] = looped - direct;
    }
}
BENCHMARK(BM_TapAddedLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tapped stream keeps its own path to the speakers and the tap plays (g - 1) times it, so at
// gain 0 the two cancel exactly only when the tap's path is in the same cycle: one quantum late would
// leave about 1.9 times the tone's level (a 440 Hz tone against itself 21.3 ms later). 0 here is the
// tap adding no latency.
void BM_TapCancellationResidual(benchmark::State& state)
{
    for (auto _ : state) {
        Setup setup;
        TonePlayer player(TonePlayer::Tool::PwPlay, setup.session.stateDir());
        eventually([&] { return processOf(player.pid()) && setup.linkedTo(player.pid(), "test-speakers"); });
        ProcessTap tap({ processOf(player.pid())->objectID }, "test-speakers", 0.0f);
        eventually([&] { return linkedToTap(setup.graph(), player.pid()) && tap.shared().inPeak.load() > 0; });
        runEventLoop(300ms);
        const auto residual = measureSpeakerLevel(setup.session.stateDir(), 1000ms);
        state.counters["tap_residual_at_gain_0"] = residual ? *residual / kToneRms : -1;
    }
}
BENCHMARK(BM_TapCancellationResidual)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TapCpuAgainstLoopback(benchmark::State& state)
{
    constexpr auto window = 10s;
    for (auto _ : state) {
        Setup setup;
        TonePlayer player(TonePlayer::Tool::PwPlay, setup.session.stateDir());
        eventually([&] { return setup.linkedTo(player.pid(), "test-speakers"); });
        double tapCpu = 0;
        {
            Child holder(QStringLiteral(VARNICK_TAP_HOLDER), { QString::number(player.pid()), "0.5" });
            holder.process.waitForReadyRead(10000);
            runEventLoop(500ms);
            tapCpu = cpuOver(holder.pid(), window);
        }
        eventually([&] { return setup.linkedTo(player.pid(), "test-speakers"); });
        const auto loopback = loopbackFor(setup, player.pid());
        runEventLoop(500ms);
        const double loopbackCpu = cpuOver(loopback->pid(), window);
        state.counters["tap_cpu_ms_per_10s"] = tapCpu;
        state.counters["loopback_cpu_ms_per_10s"] = loopbackCpu;
        state.counters["tap_over_loopback"] = loopbackCpu > 0 ? tapCpu / loopbackCpu : 0;
    }
}
BENCHMARK(BM_TapCpuAgainstLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

// How long making and removing a tap takes its caller, over 20 of each on a playing stream.
void BM_TapCreationAndRemoval(benchmark::State& state)
{
    for (auto _ : state) {
        Setup setup;
        TonePlayer player(TonePlayer::Tool::PwPlay, setup.session.stateDir());
        if (!eventually([&] { return processOf(player.pid()) && setup.linkedTo(player.pid(), "test-speakers"); })) {
            state.SkipWithError("the player did not appear");
            return;
        }
        std::vector<double> creation;
        std::vector<double> removal;
        std::vector<double> untilHeard;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            auto tap = std::make_unique<ProcessTap>(
                std::vector<AudioObjectID> { processOf(player.pid())->objectID }, "test-speakers", 1.0f);
            creation.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            eventually([&] { return tap->shared().inPeak.load() > 0; });
            untilHeard.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            runEventLoop(100ms);
            clock.restart();
            tap.reset();
            removal.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            runEventLoop(100ms);
        }
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        state.counters["create_median_ms"] = median(creation);
        state.counters["create_max_ms"] = *std::max_element(creation.begin(), creation.end());
        state.counters["remove_median_ms"] = median(removal);
        state.counters["remove_max_ms"] = *std::max_element(removal.begin(), removal.end());
        // From the call until the tapped sound flows through the tap (the server's and our round trips).
        state.counters["in_effect_median_ms"] = median(untilHeard);
        state.counters["in_effect_max_ms"] = *std::max_element(untilHeard.begin(), untilHeard.end());
    }
}
BENCHMARK(BM_TapCreationAndRemoval)->Iterations(1)->Unit(benchmark::kMillisecond);

// The worst lateness of a 10 ms timer on the main thread while taps are made with the audio server
// stopped, and with its session manager killed.
void BM_MainThreadLatenessInServerFaults(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string daemon : { "pipewire", "wireplumber" }) {
            Setup setup;
            TonePlayer player(TonePlayer::Tool::PwPlay, setup.session.stateDir());
            const auto pid = setup.session.daemonPid(daemon);
            if (!pid || !eventually([&] {
                    return processOf(player.pid()) && setup.linkedTo(player.pid(), "test-speakers");
                })) {
                state.SkipWithError("the session or the player did not come up");
                return;
            }
            const auto process = processOf(player.pid())->objectID;
            std::unique_ptr<ProcessTap> tap;
            const auto stall = longestStall([&] {
                ::kill(static_cast<pid_t>(*pid), daemon == "pipewire" ? SIGSTOP : SIGKILL);
                for (int i = 0; i < 5; ++i) {
                    tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, "test-speakers", 0.5f);
                    runEventLoop(200ms);
                    tap.reset();
                }
                if (daemon == "pipewire")
                    ::kill(static_cast<pid_t>(*pid), SIGCONT);
            });
            state.counters[daemon == "pipewire" ? "server_stopped_worst_ms" : "manager_killed_worst_ms"]
                = static_cast<double>(stall.count());
        }
    }
}
BENCHMARK(BM_MainThreadLatenessInServerFaults)->Iterations(1)->Unit(benchmark::kMillisecond);

// A muted and a halved application whose second process starts and stops a stream 20 times, and whose
// default output changes 20 times, beside the same with the application untapped: the 5 ms blocks heard
// wrongly, of the application's tones and of the untouched and the 75 % application beside it.
bool reportChurns(benchmark::State& state)
{
    // at 100 % the application has no tap: what the machine does with the same churn
    const std::vector<std::pair<std::string, ChurnOptions>> runs { { "untapped, second process", { 1.0f, 20, 0 } },
        { "muted, second process", { 0.0f, 20, 0 } }, { "halved, second process", { 0.5f, 20, 0 } },
        { "untapped, output change", { 1.0f, 0, 20 } }, { "muted, output change", { 0.0f, 0, 20 } },
        { "halved, output change", { 0.5f, 0, 20 } } };
    for (const auto& [name, options] : runs) {
        ChurnResult result;
        {
            Setup setup;
            result = runChurn(setup.session, options);
        }
        if (!result.failure.empty()) {
            state.SkipWithError(result.failure.c_str());
            return false;
        }
        std::cout << name << ": " << result.churns << " changes, " << result.recordedSeconds << " s recorded\n";
        double tapped = 0;
        double others = 0;
        for (const auto& block : result.wrong) {
            std::cout << "  wrong: " << describe(block) << '\n';
            (block.player == "first" || block.player == "second" ? tapped : others) += 1;
        }
        for (const auto& block : result.joining)
            std::cout << "  as the newcomer joined: " << describe(block) << '\n';
        for (const auto& block : result.machine)
            std::cout << "  the machine's: " << describe(block) << '\n';
        std::string key = name;
        std::replace_if(
            key.begin(), key.end(), [](char c) { return c == ' ' || c == ','; }, '_');
        state.counters[key + "_tapped_wrong_blocks"] = tapped;
        state.counters[key + "_joining_blocks"] = static_cast<double>(result.joining.size());
        state.counters[key + "_others_wrong_blocks"] = others;
        state.counters[key + "_machine_blocks"] = static_cast<double>(result.machine.size());
    }
    return true;
}

// Taps made and removed 20 times per player under a playing tone; every block in which a player was
// not heard at its steady level is printed.
void BM_HandOverGaps(benchmark::State& state)
{
    const std::vector<std::pair<std::string, HandOverOptions>> runs {
        { "pw-play", { TonePlayer::Tool::PwPlay, false, 20 } }, { "paplay", { TonePlayer::Tool::Paplay, false, 20 } },
        { "pw-play beside a second tap", { TonePlayer::Tool::PwPlay, true, 20 } },
        { "paplay beside a second tap", { TonePlayer::Tool::Paplay, true, 20 } }
    };
    for (auto _ : state) {
        double handOvers = 0;
        double gaps = 0;
        double machine = 0;
        double doubled = 0;
        for (const auto& [name, options] : runs) {
            Setup setup;
            const auto result = runHandOvers(setup.session, *setup.backend, options);
            if (!result.failure.empty()) {
                state.SkipWithError(result.failure.c_str());
                return;
            }
            std::cout << name << ": " << result.handOvers << " taps made and removed, " << result.recordedSeconds
                      << " s recorded\n";
            for (const auto& gap : result.gaps)
                std::cout << "  gap: " << describe(gap) << '\n';
            for (const auto& block : result.doubled)
                std::cout << "  doubled: " << describe(block) << '\n';
            handOvers += result.handOvers;
            doubled += static_cast<double>(result.doubled.size());
            for (const auto& gap : result.gaps)
                (gap.machine ? machine : gaps) += 1;
        }
        state.counters["hand_overs"] = handOvers;
        state.counters["gap_blocks"] = gaps;
        state.counters["machine_gap_blocks"] = machine;
        state.counters["doubled_blocks"] = doubled;
        if (!reportChurns(state))
            return;
    }
}
BENCHMARK(BM_HandOverGaps)->Iterations(1)->Unit(benchmark::kMillisecond);

// What this process holds, and what it holds in the audio server: our tap nodes and the links to or from them.
struct Holdings {
    double descriptors = 0;
    double threads = 0;
    double residentKilobytes = 0;
    double tapNodes = 0;
    double tapLinks = 0;
};

Holdings holdings(const Graph& graph)
{
    Holdings held { static_cast<double>(ownEntries("fd")), static_cast<double>(ownEntries("task")),
        residentKilobytes() };
    const auto ours = [&](uint32_t id) {
        const auto* node = graph.node(id);
        return node && node->name == "Varnick";
    };
    for (const auto& [id, node] : graph.nodes())
        held.tapNodes += ours(id) ? 1 : 0;
    for (const auto& [id, link] : graph.links())
        held.tapLinks += ours(link.outputNode) || ours(link.inputNode) ? 1 : 0;
    return held;
}

std::ostream& operator<<(std::ostream& out, const Holdings& held)
{
    return out << held.descriptors << " descriptors, " << held.threads << " threads, " << held.residentKilobytes
               << " kB resident, " << held.tapNodes << " tap nodes, " << held.tapLinks << " tap links";
}

// A halved and a muted application while the default output changes 200 times between two sinks, their
// taps moved as the Mixer moves them (the new one carries the sound before the old one goes): what the
// process holds after 10 changes and after all of them, and every 50 changes on the way.
void BM_OutputChangesLeaveNothingBehind(benchmark::State& state)
{
    const int changes = static_cast<int>(state.range(0));
    constexpr int kWarmUp = 10;
    for (auto _ : state) {
        Setup setup;
        OtherSpeakers otherSpeakers;
        TonePlayer halved("halved-player", setup.session.stateDir(), 1000);
        TonePlayer muted("muted-player", setup.session.stateDir(), 2000);
        const std::array<std::pair<const TonePlayer*, float>, 2> players { { { &halved, 0.5f }, { &muted, 0.0f } } };
        if (!otherSpeakers.loaded() || !eventually([&] { return processOf(halved.pid()) && processOf(muted.pid()); })) {
            state.SkipWithError("the second output or the players did not come up");
            return;
        }
        std::array<std::unique_ptr<ProcessTap>, 2> taps;
        const auto moveTaps = [&](const std::string& sink) {
            std::array<std::unique_ptr<ProcessTap>, 2> moved;
            for (std::size_t p = 0; p < players.size(); ++p) {
                moved[p] = std::make_unique<ProcessTap>(
                    std::vector<AudioObjectID> { processOf(players[p].first->pid())->objectID }, sink,
                    players[p].second);
            }
            const bool carried = eventually(
                [&] { return moved[0]->shared().inPeak.load() > 0 && moved[1]->shared().inPeak.load() > 0; });
            taps = std::move(moved);
            return carried;
        };
        if (!moveTaps("test-speakers")) {
            state.SkipWithError("the taps did not carry the players");
            return;
        }
        Holdings warm;
        Holdings last;
        for (int change = 1; change <= changes; ++change) {
            const std::string sink = change % 2 == 1 ? "other-speakers" : "test-speakers";
            const bool moved = runTool(QStringLiteral("pactl"), { "set-default-sink", QString::fromStdString(sink) })
                && eventually([&] {
                       return defaultOutputUID() == sink && setup.linkedTo(halved.pid(), sink)
                           && setup.linkedTo(muted.pid(), sink);
                   });
            if (!moved || !moveTaps(sink)) {
                state.SkipWithError(("change " + std::to_string(change) + " did not carry the players").c_str());
                return;
            }
            if (change == kWarmUp || change % 50 == 0 || change == changes) {
                // the old taps' nodes and links leave the server in its own time
                runEventLoop(300ms);
                last = holdings(setup.graph());
                std::cout << "after " << change << " changes: " << last << '\n';
                if (change == kWarmUp)
                    warm = last;
            }
        }
        const auto report = [&](const std::string& name, double warmFigure, double lastFigure) {
            state.counters[name + "_warm"] = warmFigure;
            state.counters[name] = lastFigure;
            state.counters[name + "_growth"] = lastFigure - warmFigure;
        };
        report("descriptors", warm.descriptors, last.descriptors);
        report("threads", warm.threads, last.threads);
        report("resident_kB", warm.residentKilobytes, last.residentKilobytes);
        report("tap_nodes", warm.tapNodes, last.tapNodes);
        report("tap_links", warm.tapLinks, last.tapLinks);
    }
}
BENCHMARK(BM_OutputChangesLeaveNothingBehind)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
