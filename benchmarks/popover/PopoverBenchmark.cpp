// Opening the popover with 12 channels, to its first painted frame, on Qt's offscreen platform.
#include "Model/Mixer.h"
#include "UI/Popover/PopoverView.h"
#include "platform/dispatch/Clock.h"
#include "support/FakeDesktop.h"
#include "support/GrantedPermission.h"
#include "support/ManualClock.h"
#include "support/NullBridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 12;

// Twelve playing applications over the fake audio system and desktop, permission granted, the
// Mixer started with its timer stopped.
class Scene {
public:
    Scene()
    {
        for (int i = 0; i < kChannels; ++i)
            m_desktop.addPlayingApplication(i, "org.example.app" + std::to_string(i));
        m_mixer = std::make_unique<Mixer>(m_desktop.defaults(), std::make_unique<NullBridge>(), MixerServices {});
        m_mixer->setLiveIcon(false);
        m_mixer->setPermission(AudioPermission::Status::granted);
        m_mixer->start();
        m_mixer->setPopoverOpen(true);
    }
    ~Scene() { m_mixer.reset(); }

    Mixer& mixer() { return *m_mixer; }

private:
    platform::dispatch::ManualClock m_clock;
    FakeDesktop m_desktop;
    std::unique_ptr<Mixer> m_mixer;
};

// Tells when the watched widget received its first paint.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Shows the view and runs the event loop until the pass that painted it is over; milliseconds.
double showUntilPainted(QWidget& view)
{
    PaintWatch watch;
    view.installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    view.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    view.removeEventFilter(&watch);
    return elapsed;
}

void reportMedian(benchmark::State& state, std::vector<double>& samples)
{
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
}

// A popover view made and shown for the first time.
void firstOpen(benchmark::State& state)
{
    Scene scene;
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        PopoverView view(scene.mixer());
        const double made = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double ms = made + showUntilPainted(view);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    reportMedian(state, samples);
}
BENCHMARK(firstOpen)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The one view of a launch shown again, as the tray does on every click.
void reopen(benchmark::State& state)
{
    Scene scene;
    PopoverView view(scene.mixer());
    showUntilPainted(view);
    std::vector<double> samples;
    for (auto _ : state) {
        view.hide();
        QCoreApplication::processEvents();
        const double ms = showUntilPainted(view);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
    reportMedian(state, samples);
}
BENCHMARK(reopen)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runWithAudioPermission(argc, argv);
}
