// What dragging a fader of the bay costs the main thread: 60 pointer moves a second through the
// fader widget of a shown bay over a running Mixer (its own 50 ms tick) on the fake audio system,
// against the same bay and Mixer left alone. Reports the main thread's CPU time over wall time.
#include "Model/Mixer.h"
#include "UI/Bay/ChannelBay.h"
#include "UI/Bay/ChannelStrip.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Bay/VFader.h"
#include "support/FakeDesktop.h"
#include "support/NullBridge.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kApps = 8;
constexpr int kTabs = 4;
constexpr auto kRun = std::chrono::seconds(5);
constexpr auto kFrame = std::chrono::microseconds(1'000'000 / 60);
const char* const kBrowser = "com.google.Chrome";

double threadCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Eight playing applications and a browser with four audible tabs, the Mixer started with its own
// timer, and the bay shown in a window of the popover's inner size.
class Scene {
public:
    Scene()
    {
        for (int i = 0; i < kApps; ++i)
            m_desktop.addPlayingApplication(i, i == 0 ? kBrowser : "org.example.app" + std::to_string(i));
        auto bridge = std::make_unique<NullBridge>();
        NullBridge* port = bridge.get();
        m_mixer = std::make_unique<Mixer>(m_desktop.defaults(), std::move(bridge), MixerServices {});
        m_mixer->start();
        std::vector<BrowserTab> tabs;
        for (int t = 0; t < kTabs; ++t) {
            BrowserTab tab;
            tab.id = t + 1;
            tab.browser = kBrowser;
            tab.title = "Tab " + std::to_string(t);
            tab.host = "example.com";
            tab.audible = true;
            tab.windowID = 1;
            tabs.push_back(tab);
        }
        port->deliverTabs(kBrowser, tabs);
        m_bay = std::make_unique<ChannelBay>(*m_mixer, m_spot, m_expanded);
        m_bay->resize(356, ChannelBay::bayHeight);
        m_bay->show();
        settle();
    }

    // The fader of the first application that is not the browser.
    VFader& fader()
    {
        for (const Channel& channel : m_bay->channels()) {
            if (channel.id != kBrowser && std::holds_alternative<Channel::App>(channel.kind))
                return qobject_cast<ChannelStrip*>(m_bay->column(channel.id))->fader();
        }
        std::abort();
    }

    void settle()
    {
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    FakeDesktop m_desktop;
    std::unique_ptr<Mixer> m_mixer;
    ScrollSpot m_spot;
    std::set<std::string> m_expanded;
    std::unique_ptr<ChannelBay> m_bay;
};

void send(QWidget& widget, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Runs the event loop for the run's length; with `drag`, one pointer move of the held fader per
// frame, sweeping the cap up and down its travel once a second.
void run(benchmark::State& state, bool drag)
{
    Scene scene;
    VFader& fader = scene.fader();
    const double x = VFader::scaleWidth + VFader::gap + 11;
    const auto yAt = [](int frame) { return 6 + 60 * (1 - std::cos(frame * 2 * M_PI / 60)); };
    for (auto _ : state) {
        int moves = 0;
        if (drag)
            send(fader, QEvent::MouseButtonPress, { x, yAt(0) });
        QEventLoop loop;
        QTimer frame;
        frame.setSingleShot(true);
        frame.setTimerType(Qt::PreciseTimer);
        const auto start = Clock::now();
        auto next = start;
        // each frame is due at its own time from the start, so that late frames do not add up
        const auto schedule = [&] {
            next += kFrame;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            frame.start(std::max<int>(0, static_cast<int>(wait.count())));
        };
        QObject::connect(&frame, &QTimer::timeout, [&] {
            if (Clock::now() - start >= kRun) {
                loop.quit();
                return;
            }
            if (drag)
                send(fader, QEvent::MouseMove, { x, yAt(++moves) });
            schedule();
        });
        const double cpuStart = threadCpuSeconds();
        schedule();
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        if (drag)
            send(fader, QEvent::MouseButtonRelease, { x, yAt(moves) });
        state.counters["main_thread_cpu_pct"] = 100 * cpu / wall;
        state.counters["moves_per_s"] = moves / wall;
        if (moves > 0)
            state.counters["cpu_us_per_move"] = 1e6 * cpu / moves;
    }
}

void idleBay(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(idleBay)->Iterations(1)->Unit(benchmark::kSecond);

void dragFader60(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(dragFader60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
