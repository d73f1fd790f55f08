#include "Model/MixerTestPeer.h"
#include "platform/dispatch/Clock.h"
#include "support/FakeDesktop.h"
#include "support/GrantedPermission.h"
#include "support/ManualClock.h"
#include "support/NullBridge.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kApps = 30;
constexpr int kTabs = 200;
constexpr int kBrowsers = 2;

// 30 playing applications (two of them browsers with 100 extension tabs each, a third of the rest
// at 50 % and so tapped) over the fake audio system and desktop, with the Mixer started and its
// timer stopped so that the benchmark drives the tick.
class Scene {
public:
    Scene()
    {
        const char* browsers[kBrowsers] = { "com.google.Chrome", "com.brave.Browser" };
        for (int i = 0; i < kApps; ++i)
            m_desktop.addPlayingApplication(i, i < kBrowsers ? browsers[i] : "org.example.app" + std::to_string(i));
        auto bridge = std::make_unique<NullBridge>();
        NullBridge* port = bridge.get();
        m_mixer = std::make_unique<Mixer>(m_desktop.defaults(), std::move(bridge), MixerServices {});
        m_mixer->setLiveIcon(false);
        for (int i = kBrowsers; i < kApps; i += 3)
            m_mixer->setVolume("org.example.app" + std::to_string(i), 0.5);
        m_mixer->start();
        MixerTestPeer(*m_mixer).stopTimer();
        for (int b = 0; b < kBrowsers; ++b) {
            std::vector<BrowserTab> tabs;
            for (int t = 0; t < kTabs / kBrowsers; ++t) {
                BrowserTab tab;
                tab.id = (std::int64_t { b } << 32) | t;
                tab.browser = browsers[b];
                tab.title = "Tab " + std::to_string(t);
                tab.host = "example.com";
                tab.audible = t % 10 == 0;
                tab.windowID = t / 20;
                tabs.push_back(tab);
            }
            port->deliverTabs(browsers[b], tabs);
        }
        for (std::int64_t t = 0; t < 20; ++t)
            m_mixer->setTabVolume(t, 0.5);
    }
    ~Scene() { m_mixer.reset(); }

    Mixer& mixer() { return *m_mixer; }
    platform::dispatch::ManualClock& clock() { return m_clock; }

private:
    platform::dispatch::ManualClock m_clock;
    FakeDesktop m_desktop;
    std::unique_ptr<Mixer> m_mixer;
};

// Times each call on its own and reports the median and the 90th percentile in microseconds.
template <class Work> void timeEach(benchmark::State& state, Work work)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["max_us"] = micros.back();
}

// Every tick, with its scan on every fifth.
void stepSteady(benchmark::State& state)
{
    Scene scene;
    MixerTestPeer peer(scene.mixer());
    timeEach(state, [&] {
        scene.clock().advance(std::chrono::milliseconds(50));
        peer.step();
    });
}
BENCHMARK(stepSteady)->Iterations(4000);

// Every tick while a call lowers everything else: the envelope moves and the rows follow.
void stepDuringCall(benchmark::State& state)
{
    Scene scene;
    MixerTestPeer peer(scene.mixer());
    bool calling = false;
    timeEach(state, [&] {
        scene.clock().advance(std::chrono::milliseconds(50));
        // a call that starts and ends every 4 s keeps the envelope moving most of the time
        if (peer.tick() % 80 == 0) {
            calling = !calling;
            scene.mixer().setSelfTestMeeting(
                calling ? MeetingState { { "org.example.app2" }, {}, {} } : MeetingState {});
        }
        peer.step();
    });
}
BENCHMARK(stepDuringCall)->Iterations(4000);

void scan(benchmark::State& state)
{
    Scene scene;
    MixerTestPeer peer(scene.mixer());
    timeEach(state, [&] { peer.scan(); });
}
BENCHMARK(scan)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runWithAudioPermission(argc, argv);
}
