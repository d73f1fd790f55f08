// The Mixer on a real (private) audio server, started without any window: volume, mute, a call that
// lowers a player and lets it back up, and the tap's removal once nothing needs it.
#include "integration/SessionMixerTest.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::Graph;

constexpr int kRate = MonitorRecording::kRate;
constexpr int kChannels = MonitorRecording::kChannels;
constexpr double kBlockSeconds = 0.05;

// Records the speakers' monitor while the test acts. Marks taken meanwhile name moments of the
// recording, so that the level can be judged from a moment on. The recorder writes a quantum at a
// time, so the file's size lags the sound by a varying amount; the recording runs at a fixed rate,
// though, so a mark is the moment's time plus the least lag seen over the last second.
class MonitorTrace {
public:
    explicit MonitorTrace(const std::filesystem::path& folder)
        : m_recording(folder / "trace.f32")
    {
        m_clock.start();
        m_watch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_watch, &QTimer::timeout, [this] { watch(); });
        m_watch.start(1);
    }

    bool waitForSound()
    {
        return eventually([&] { return mark() > 0.2; });
    }
    // Seconds of recording up to this moment (0 before the first write).
    double mark()
    {
        watch();
        if (m_lags.empty())
            return 0.0;
        const auto freshest = std::max_element(
            m_lags.begin(), m_lags.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return secondsNow() + freshest->second;
    }
    // The whole recording, interleaved.
    std::vector<float> samples()
    {
        m_watch.stop();
        return m_recording.samples();
    }

private:
    double secondsNow() const { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }
    void watch()
    {
        const double written = m_recording.seconds();
        if (written == 0)
            return;
        const double now = secondsNow();
        m_lags.emplace_back(now, written - now);
        while (m_lags.front().first < now - 1.0)
            m_lags.pop_front();
    }

    MonitorRecording m_recording;
    QElapsedTimer m_clock;
    QTimer m_watch;
    std::deque<std::pair<double, double>> m_lags; // when watched, and written seconds minus that
};

// Whether the 50 ms blocks from one moment to another (seconds of the recording) hold the level. A
// loaded machine now and then drops a quantum or two of the whole graph, which can only make a block
// quieter: so no block may be louder than the level allows, and the median must hold it.
::testing::AssertionResult levelBetween(
    const std::vector<float>& samples, double from, double to, double expected, double tolerance)
{
    const auto frames = samples.size() / kChannels;
    const auto blockFrames = static_cast<std::size_t>(kRate * kBlockSeconds);
    const auto first = static_cast<std::size_t>(std::max(0.0, std::round(from * kRate)));
    const auto end = std::min(frames, static_cast<std::size_t>(std::max(0.0, to * kRate)));
    std::vector<double> window;
    for (std::size_t start = first; start + blockFrames <= end; start += blockFrames) {
        double sum = 0;
        for (std::size_t i = start * kChannels; i < (start + blockFrames) * kChannels; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        window.push_back(std::sqrt(sum / static_cast<double>(blockFrames * kChannels)));
    }
    if (window.size() < 2)
        return ::testing::AssertionFailure() << "too few blocks between " << from << " s and " << to << " s";
    const double loudest = *std::max_element(window.begin(), window.end());
    std::vector<double> sorted = window;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (loudest <= expected + tolerance && std::fabs(median - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "between " << from << " s and " << to << " s the level is not " << expected << ":";
    for (double level : window)
        failure << " " << level;
    return failure;
}

class MixerSoundTest : public SessionMixerTest {
protected:
    bool onSpeakers(qint64 pid)
    {
        const Graph& graph = m_backend->connection().graph();
        const auto* speakers = graph.defaultSink();
        for (const auto& [id, node] : graph.nodes()) {
            if (node.mediaClass == Graph::kOutputStream && graph.ownerPid(node) == pid)
                return speakers && graph.hasLink(id, speakers->id);
        }
        return false;
    }
};

TEST_F(MixerSoundTest, VolumeMuteAndACallReachTheSpeakers)
{
    // pw-play's executable is pw-cat; the microphone and the monitor are recorded by pacat, another
    // application
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    const std::string id = bundleIDOf(player.pid());
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(eventually([&] { return m_mixer->selfTestIsPlaying(id) && onSpeakers(player.pid()); }));
    ASSERT_FALSE(m_mixer->selfTestHasTap(id));

    MonitorTrace trace(m_session.stateDir());
    ASSERT_TRUE(trace.waitForSound());
    runEventLoop(400ms);
    const double untapped = trace.mark();

    m_mixer->setVolume(id, 0.5);
    const double half = trace.mark();
    runEventLoop(600ms);
    m_mixer->toggleMute(id);
    const double muted = trace.mark();
    runEventLoop(600ms);
    m_mixer->setVolume(id, 1.0);
    const double full = trace.mark();
    runEventLoop(600ms);

    double callStart = 0;
    double callEnd = 0;
    QObject watching; // the connections below end with this test's locals
    QObject::connect(m_mixer.get(), &Mixer::meetingChanged, &watching,
        [&] { (m_mixer->meeting().apps.empty() ? callEnd : callStart) = trace.mark(); });
    auto microphone = std::make_unique<QProcess>();
    microphone->start(QStringLiteral("parecord"),
        { QStringLiteral("--device=test-mic"), QString::fromStdString((m_session.stateDir() / "mic.wav").string()) });
    ASSERT_TRUE(eventually([&] { return callStart > 0; }));
    EXPECT_EQ(m_mixer->meeting().apps, std::set<std::string> { bundleIDOf(microphone->processId()) });
    runEventLoop(1500ms);
    microphone->terminate();
    microphone->waitForFinished(3000);
    ASSERT_TRUE(eventually([&] { return callEnd > 0; }));

    // back up: the tap stands at unity without being needed, and goes 5 s later. The clock starts in
    // the tick that ends the ducking, so the moment is taken from that tick's own signal: a poll would
    // see it late and make the wait look shorter than it was.
    QElapsedTimer sinceUnity;
    QObject::connect(m_mixer.get(), &Mixer::isDuckingChanged, &watching, [&] {
        if (!m_mixer->isDucking())
            sinceUnity.start();
    });
    ASSERT_TRUE(eventually([&] { return sinceUnity.isValid(); }));
    const double afterCall = trace.mark();
    runEventLoop(700ms);
    const auto recorded = trace.samples();

    ASSERT_TRUE(eventually([&] { return !m_mixer->selfTestHasTap(id); }, 8s));
    // the tick read its clock a moment before it signalled: a few milliseconds of slack, well under the
    // 50 ms that one tick too early would take away
    const double removedAfter = static_cast<double>(sinceUnity.nsecsElapsed()) / 1e9;
    EXPECT_GE(removedAfter, 4.99);
    EXPECT_LE(removedAfter, 5.5);
    EXPECT_TRUE(eventually([&] { return onSpeakers(player.pid()); }));

    EXPECT_TRUE(levelBetween(recorded, untapped - 0.4, untapped, kToneRms, kToneRms * 0.02));
    // the first change makes the tap: on the next tick, and the audio server then makes its nodes and
    // links them in a few quanta of its own (more under the sanitizers); later changes retarget it
    EXPECT_TRUE(levelBetween(recorded, half + 0.25, muted, kToneRms * 0.5, kToneRms * 0.02));
    EXPECT_TRUE(levelBetween(recorded, muted + 0.1, full, 0.0, 0.0001));
    EXPECT_TRUE(levelBetween(recorded, full + 0.1, callStart, kToneRms, kToneRms * 0.02));
    EXPECT_TRUE(levelBetween(recorded, callStart + 0.6, callEnd, kToneRms * 0.3, kToneRms * 0.02));
    EXPECT_TRUE(levelBetween(recorded, callEnd, callEnd + 1.9, kToneRms * 0.3, kToneRms * 0.02));
    EXPECT_TRUE(levelBetween(recorded, callEnd + 3.2, afterCall + 0.7, kToneRms, kToneRms * 0.02));

    MonitorTrace untappedAgain(m_session.stateDir());
    ASSERT_TRUE(untappedAgain.waitForSound());
    runEventLoop(400ms);
    const auto again = untappedAgain.samples();
    EXPECT_TRUE(
        levelBetween(again, 0.15, static_cast<double>(again.size()) / (kRate * kChannels), kToneRms, kToneRms * 0.02));
}

} // namespace
