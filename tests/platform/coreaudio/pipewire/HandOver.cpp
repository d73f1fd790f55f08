/*
 * Plays steady tones from separate player processes, makes and removes taps or changes the default
 * output under them, and records what reaches the sinks. Both runs have the same shape: wait until
 * the players and taps carry sound, start recording, stamp each change in the recording's own
 * seconds just before causing it, then judge the samples afterwards in 5 ms blocks by the
 * amplitude of each tone. The hand-over run compares a block with the player's own median, the
 * churn run with the level that is due on that sink. The stamped moments link the two halves: they
 * decide whether a bad block is blamed on a change or on the machine. A setup step that fails
 * fills `failure` and returns early, while a failure between changes still has the recording
 * judged.
 */
#include "HandOver.h"

#include "BackendTestSupport.h"

#include "Audio/AudioProcesses.h"
#include "Audio/ProcessTap.h"
#include "Model/AppTaps.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/workspace/Workspace.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using platform::coreaudio::pipewire::Graph;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

// Each a whole number of periods in a 5 ms block, so their figures stay apart.
constexpr int kTappedTone = 1000;
constexpr int kSecondTone = 3000;
constexpr int kUntappedTone = 2000;
// The multiplication comes first, so the integer division loses nothing at common rates: 48000 * 5
// / 1000 is 240 frames.
constexpr std::size_t kBlockFrames = MonitorRecording::kRate * 5 / 1000;
// The start of a recording is not judged: 0.15 s is about 30 blocks of 5 ms.
constexpr double kSkippedSeconds = 0.15;
constexpr double kGapRatio = 0.1;
constexpr double kDoubledRatio = 1.5;
constexpr double kBeforeHandOver = 0.05;
constexpr double kAfterHandOver = 0.15;
// Longer than the 150 ms after one moment plus the 50 ms before the next, so the windows of
// neighbouring moments stay apart and each block belongs to one change.
constexpr auto kHold = std::chrono::milliseconds(400);

// Signed seconds from the moment nearest to `seconds`.
double nearestMoment(const std::vector<double>& moments, double seconds)
{
    // With no moments this value is returned, far outside any window, so such a block counts as
    // away from every change.
    double nearest = 1e9;
    for (const double moment : moments) {
        // Compares distances but keeps the sign: with moments 1.0 and 1.4, a block at 1.35 gives
        // -0.05, just before the second.
        if (std::fabs(seconds - moment) < std::fabs(nearest))
            nearest = seconds - moment;
    }
    return nearest;
}

// Takes a copy because nth_element reorders it, while the caller still needs its amplitudes in
// block order. For an even count the upper middle is returned: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct Player {
    const char* name;
    int tone;
};
// The order matters: judge() takes index 2 as the untapped player, its reference for cycles the
// machine missed.
constexpr std::array<Player, 3> kPlayers { { { "tapped", kTappedTone }, { "second", kSecondTone },
    { "untapped", kUntappedTone } } };

// Needs result.moments filled beforehand. The steady level is the median over the whole recording,
// so a few silent or doubled blocks hardly shift what they are measured against.
void judge(HandOverResult& result, const std::vector<float>& samples)
{
    std::array<std::vector<double>, kPlayers.size()> amplitudes;
    std::array<double, kPlayers.size()> steady {};
    for (std::size_t p = 0; p < kPlayers.size(); ++p) {
        amplitudes[p] = toneAmplitudes(samples, kPlayers[p].tone, kBlockFrames);
        steady[p] = median(amplitudes[p]);
    }
    const double blockSeconds = static_cast<double>(kBlockFrames) / MonitorRecording::kRate;
    const std::size_t blocks = amplitudes[0].size();
    for (std::size_t block = static_cast<std::size_t>(kSkippedSeconds / blockSeconds); block < blocks; ++block) {
        const double seconds = static_cast<double>(block) * blockSeconds;
        const double fromHandOver = nearestMoment(result.moments, seconds);
        const bool atHandOver = fromHandOver >= -kBeforeHandOver && fromHandOver <= kAfterHandOver;
        // With a tap made at 1.000 s, a gap at 1.100 s counts against the hand-over unless the
        // untapped tone is below a tenth of its steady level there too; one at 1.200 s lies past
        // the 150 ms and is the machine's.
        const bool machine = !atHandOver || amplitudes[2][block] < kGapRatio * steady[2];
        for (std::size_t p = 0; p < kPlayers.size(); ++p) {
            // A player whose median is 0 gets ratio 0 instead of a division by zero, so its blocks
            // are reported as gaps.
            const double ratio = steady[p] > 0 ? amplitudes[p][block] / steady[p] : 0;
            // the untapped player's own misses are the machine's wherever they are
            const HandOverBlock found { seconds, kPlayers[p].name, ratio, fromHandOver, machine || p == 2 };
            // Ratios from 0.1 to 1.5 go unreported. A tone added to an equal copy of itself in
            // phase would come out near 2.
            if (ratio < kGapRatio)
                result.gaps.push_back(found);
            else if (ratio > kDoubledRatio)
                result.doubled.push_back(found);
        }
    }
}

} // namespace

std::string describe(const HandOverBlock& block)
{
    std::ostringstream text;
    // The sign of the distance is kept: -20 ms means the block starts 20 ms before the nearest
    // moment.
    text << block.player << " at " << block.seconds << " s: " << block.ratio << " of steady, "
         << block.fromHandOver * 1000 << " ms from the nearest tap made or removed"
         << (block.machine ? " (the machine's)" : "");
    return text.str();
}

HandOverResult runHandOvers(const AudioSession& session, PipeWireBackend& backend, const HandOverOptions& options)
{
    HandOverResult result;
    const Graph& graph = backend.connection().graph();
    TonePlayer tapped(options.tool, session.stateDir(), kTappedTone);
    // applications of their own: a tap takes in every process of its application
    TonePlayer second("second-player", session.stateDir(), kSecondTone);
    TonePlayer untapped("untapped-player", session.stateDir(), kUntappedTone);
    const auto speakers = defaultOutputUID();
    // Without a default output the && stops before *speakers is read. The tapped and second
    // players must also be known as processes, since their object IDs are read below; the untapped
    // one needs no more than its link.
    const bool playing = speakers && eventually([&] {
        return processOf(tapped.pid()) && processOf(second.pid()) && linkedTo(graph, tapped.pid(), *speakers)
            && linkedTo(graph, second.pid(), *speakers) && linkedTo(graph, untapped.pid(), *speakers);
    });
    if (!playing) {
        result.failure = "the players did not start";
        return result;
    }
    std::unique_ptr<ProcessTap> secondTap;
    // Made before the recording starts, so that the making of this tap is not among the judged
    // blocks.
    if (options.secondTapped) {
        secondTap = std::make_unique<ProcessTap>(
            std::vector<AudioObjectID> { processOf(second.pid())->objectID }, *speakers, 1.0f);
        // A link alone does not show that sound flows; the input peak above 0 does.
        if (!eventually([&] { return linkedToTap(graph, second.pid()) && secondTap->shared().inPeak.load() > 0; })) {
            result.failure = "the second application's tap did not carry its tone";
            return result;
        }
    }

    MonitorRecording recording(session.stateDir() / "handover.f32");
    // Waiting past 0.3 s puts the first moment's window, which opens 50 ms earlier, beyond the
    // 0.15 s that judge() skips.
    if (!recording.isStarted() || !eventually([&] { return recording.seconds() > 0.3; })) {
        result.failure = "the recording did not start";
        return result;
    }
    const AudioObjectID process = processOf(tapped.pid())->objectID;
    for (int i = 0; i < options.handOvers; ++i) {
        // Stamped before the tap is made, so whatever its making disturbs falls after the moment,
        // within the longer side of the window.
        result.moments.push_back(recording.seconds());
        auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, *speakers, 1.0f);
        // The tone really goes through the tap before it is taken away again.
        if (!eventually([&] { return linkedToTap(graph, tapped.pid()) && tap->shared().inPeak.load() > 0; })) {
            result.failure = "tap " + std::to_string(i + 1) + " never carried the tone";
            break;
        }
        runEventLoop(kHold);
        // The removal is a moment of its own, again stamped before it happens: ten hand-overs
        // leave twenty moments.
        result.moments.push_back(recording.seconds());
        tap.reset();
        // The next tap is not made until the old one's links are gone, or the wait for its link
        // could be met by the old one.
        if (!eventually([&] { return !linkedToTap(graph, tapped.pid()); })) {
            result.failure = "tap " + std::to_string(i + 1) + " stayed linked";
            break;
        }
        // Reached only when the tap carried the tone and was unlinked again, so a broken run shows
        // fewer than were asked for.
        ++result.handOvers;
        runEventLoop(kHold);
    }
    const auto samples = recording.samples();
    // The samples of all channels are counted together, hence the division by rate times channels:
    // at 48000 and two channels, 480000 samples are 5 s.
    result.recordedSeconds
        = static_cast<double>(samples.size()) / (MonitorRecording::kRate * MonitorRecording::kChannels);
    judge(result, samples);
    return result;
}

namespace {

// Twenty whole periods in a 5 ms block, so it stays apart from the other three tones as well.
constexpr int kQuarterTone = 4000;
constexpr double kFullAmplitude = 0.5; // the players' sine, peak 0.5
// For an application at 0.5 this accepts amplitudes from 0.4 to 0.6; a muted one may reach 0.1.
constexpr double kTolerance = 0.1; // of full level
constexpr float kThreeQuarters = 0.75f;
constexpr auto kChurnHold = std::chrono::milliseconds(700);
constexpr auto kAfterOutputChange = std::chrono::milliseconds(2500);
constexpr const char* kHeadphones = "test-headphones";
constexpr const char* kSpeakers = "test-speakers";
constexpr ca::AudioObjectPropertyAddress kDefaultOutput { ca::kAudioHardwarePropertyDefaultOutputDevice,
    ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain };

// Empty both when no running application is found for the process and when it has no identifier;
// runChurn() gives up in either case.
std::optional<std::string> bundleOf(qint64 pid)
{
    const auto app = platform::workspace::shared().runningApplication(static_cast<pid_t>(pid));
    return app ? app->bundleIdentifier : std::nullopt;
}

// What the Mixer does for the taps, without the rest of it: every 50 ms the applications are listed
// and their taps follow the levels; a change of the default output moves them.
class TapFollower {
public:
    // The first tick() runs at once, so the taps do not wait for the timer's first 50 ms.
    explicit TapFollower(std::map<std::string, float> levels)
        : m_levels(std::move(levels))
        , m_listener(ca::makeListenerBlock(
              [this](ca::UInt32, const ca::AudioObjectPropertyAddress*) { m_taps.moveToOutput(true); }))
    {
        ca::AudioObjectAddPropertyListenerBlock(ca::kAudioObjectSystemObject, &kDefaultOutput, nullptr, m_listener);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(50);
        tick();
    }
    ~TapFollower()
    {
        // The listener captures `this`, so it is taken off before the members go, with the same
        // address and block it was added with.
        ca::AudioObjectRemovePropertyListenerBlock(ca::kAudioObjectSystemObject, &kDefaultOutput, nullptr, m_listener);
    }
    // Not copyable: the listener and the timer's handler both point at this very object.
    TapFollower(const TapFollower&) = delete;
    TapFollower& operator=(const TapFollower&) = delete;

    // Whether the application's tap stands and has carried its sound.
    bool carries(const std::string& bundleID) const
    {
        const auto* tap = m_taps.find(bundleID);
        return tap && tap->shared().inPeak.load() > 0;
    }

private:
    void tick()
    {
        m_taps.update(AudioProcesses::groupByApp(AudioProcesses::list()), true, [this](const AudioApp& app) {
            // Applications not named in the map, the untouched player among them, are wanted at
            // full level.
            const auto level = m_levels.find(app.bundleID);
            return AppTaps::Want { level == m_levels.end() ? 1.0f : level->second, false };
        });
    }

    // Declared first and so destroyed last: the timer and the listener, which both call into the
    // taps, are gone before them.
    AppTaps m_taps { [](const std::string&, const std::map<std::string, std::string>&) {} };
    const std::map<std::string, float> m_levels;
    const ca::AudioObjectPropertyListenerBlock m_listener;
    QTimer m_timer;
};

struct ChurnPlayer {
    const char* name;
    int tone;
    double expected; // of full level
    bool steady; // plays all along, so quieter is wrong too
};

// The monitor of one sink, with the moments of the run in its own seconds.
struct SinkTrace {
    std::string sink;
    std::unique_ptr<MonitorRecording> recording;
    // The recordings do not start at the same instant, so one change has a different time in each
    // trace; times must not be carried from one to another.
    std::vector<double> moments;
    std::vector<double> starts; // of the second process
    // From when the sink became the default output until another one did: the applications play there.
    std::vector<std::pair<double, double>> defaultSpans;
};

bool within(const std::vector<double>& moments, double seconds, double before, double after)
{
    return std::any_of(moments.begin(), moments.end(),
        [&](double moment) { return seconds >= moment - before && seconds <= moment + after; });
}

// Around a change of the default output the applications may be heard on either sink; elsewhere only on the default.
bool playsOn(const SinkTrace& trace, double seconds)
{
    // Each span is widened at both ends: one from 2.0 to 4.5 s counts from 1.95 to 4.65 s.
    return std::any_of(trace.defaultSpans.begin(), trace.defaultSpans.end(), [&](const auto& span) {
        return seconds >= span.first - kBeforeHandOver && seconds <= span.second + kAfterHandOver;
    });
}

// Measures against the known full amplitude, not a median, since a muted tone has no steady level
// of its own to compare with. Called once for each sink, adding to the same result.
void judgeChurn(ChurnResult& result, const SinkTrace& trace, const std::vector<ChurnPlayer>& players)
{
    const auto samples = trace.recording->samples();
    std::vector<std::vector<double>> amplitudes;
    for (const auto& player : players)
        amplitudes.push_back(toneAmplitudes(samples, player.tone, kBlockFrames));
    const double blockSeconds = static_cast<double>(kBlockFrames) / MonitorRecording::kRate;
    // Whole blocks only: a partly filled one at the end of the recording is dropped.
    const std::size_t blocks = samples.size() / (MonitorRecording::kChannels * kBlockFrames);
    result.recordedSeconds = std::max(result.recordedSeconds, static_cast<double>(blocks) * blockSeconds);
    for (std::size_t block = static_cast<std::size_t>(kSkippedSeconds / blockSeconds); block < blocks; ++block) {
        const double seconds = static_cast<double>(block) * blockSeconds;
        // a cycle the graph missed, or part of one, makes every steady tone of the block quieter at once
        bool allQuieter = true;
        bool anySteady = false;
        for (std::size_t p = 0; p < players.size(); ++p) {
            // A tone due at 0 cannot get quieter, so a muted player would keep allQuieter false
            // for good and hide the cycles the graph missed.
            if (!players[p].steady || players[p].expected == 0)
                continue;
            anySteady = true;
            allQuieter = allQuieter && amplitudes[p][block] / kFullAmplitude < players[p].expected - kTolerance;
        }
        // When the output changes no player is steady, and allQuieter keeps its initial true;
        // anySteady stops that from marking all blocks as the machine's.
        const bool machine = anySteady && allQuieter;
        for (std::size_t p = 0; p < players.size(); ++p) {
            const double amplitude = amplitudes[p][block] / kFullAmplitude;
            // On a sink that is not the default nothing is due, so any tone above 0.1 there is too
            // loud.
            const double expected = playsOn(trace, seconds) ? players[p].expected : 0.0;
            const bool loud = amplitude > expected + kTolerance;
            const bool quiet = players[p].steady && amplitude < expected - kTolerance;
            if (!loud && !quiet)
                continue;
            const ChurnBlock found { trace.sink, seconds, players[p].name, amplitude, expected,
                nearestMoment(trace.moments, seconds) };
            const bool atChange = within(trace.moments, seconds, kBeforeHandOver, kAfterHandOver);
            // Index 0 must be the first process. With the level at 0, its tone heard in full 20 ms
            // after a start is joining; 200 ms after, it is wrong.
            const bool joining = p == 0 && loud && within(trace.starts, seconds, 0, kAfterHandOver);
            // Only a tone that is too quiet can be put down to the machine. One that is too loud
            // goes to joining or wrong, wherever it lies.
            if (!loud && (machine || !atChange))
                result.machine.push_back(found);
            else
                (joining ? result.joining : result.wrong).push_back(found);
        }
    }
}

} // namespace

std::string describe(const ChurnBlock& block)
{
    std::ostringstream text;
    text << block.player << " on " << block.sink << " at " << block.seconds << " s: " << block.amplitude
         << " of full level where " << block.expected << " is due, " << block.fromChurn * 1000
         << " ms from the nearest change";
    return text.str();
}

ChurnResult runChurn(const AudioSession& session, const ChurnOptions& options)
{
    ChurnResult result;
    const auto& folder = session.stateDir();
    TonePlayer first("churn-player", folder, kTappedTone);
    TonePlayer untouched("untouched-player", folder, kUntappedTone);
    TonePlayer quarter("three-quarter-player", folder, kQuarterTone);
    // made now: the first start of the second process is then as quick as the others, at its mark
    TonePlayer::toneFile(folder, kSecondTone);
    const auto churning = bundleOf(first.pid());
    const auto quarterID = bundleOf(quarter.pid());
    // Levels are kept by identifier, so two players sharing one could not be held at different
    // levels.
    if (!churning || !quarterID || churning == quarterID) {
        result.failure = "the players are not applications of their own";
        return result;
    }
    TapFollower follower({ { *churning, options.level }, { *quarterID, kThreeQuarters } });
    // at 100 % the application has no tap
    const bool tapped = options.level != 1.0f;
    // The taps must carry sound before the recordings start, or their own making would be judged
    // as wrong blocks.
    if (!eventually([&] { return (!tapped || follower.carries(*churning)) && follower.carries(*quarterID); })) {
        result.failure = "the taps did not carry the players";
        return result;
    }

    // Declared before the traces, so the recording of this sink's monitor is destroyed before the
    // sink is.
    std::optional<OtherSpeakers> headphones;
    std::vector<SinkTrace> traces;
    // Marks a span that is still open. It is stored and compared unchanged, so the test with ==
    // below finds it.
    constexpr double kNever = 1e9;
    traces.push_back(
        { kSpeakers, std::make_unique<MonitorRecording>(folder / "churn-speakers.f32"), {}, {}, { { 0.0, kNever } } });
    if (options.outputChanges > 0) {
        headphones.emplace(kHeadphones, "Headphones");
        if (!headphones->loaded()) {
            result.failure = "no second sink";
            return result;
        }
        traces.push_back({ kHeadphones,
            std::make_unique<MonitorRecording>(folder / "churn-headphones.f32", kHeadphones), {}, {}, {} });
    }
    // Stamps one change in every trace, each in its own seconds. Call it just before the change:
    // the starts and spans below read the last stamp.
    const auto mark = [&] {
        for (auto& trace : traces)
            trace.moments.push_back(trace.recording->seconds());
    };
    const bool recording = eventually([&] {
        // Each recording must be past the skipped 0.15 s, plus the 50 ms before a first change.
        return std::all_of(traces.begin(), traces.end(), [](const auto& t) { return t.recording->seconds() > 0.4; });
    });
    if (!recording) {
        result.failure = "the recording did not start";
        return result;
    }

    for (int i = 0; i < options.churns; ++i) {
        mark();
        for (auto& trace : traces)
            trace.starts.push_back(trace.moments.back());
        // The same player name as the first process makes it part of the same application, so the
        // tap has to take it in.
        auto second = std::make_unique<TonePlayer>("churn-player", folder, kSecondTone);
        runEventLoop(kChurnHold);
        mark();
        second.reset();
        runEventLoop(kChurnHold);
        ++result.churns;
    }
    for (int i = 0; i < options.outputChanges; ++i) {
        // The speakers are the default at first, so even turns go to the headphones and odd ones
        // back: four changes end on the speakers.
        const char* sink = i % 2 == 0 ? kHeadphones : kSpeakers;
        mark();
        // as a user's volume control does it: from another process, while this one goes on running
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), { "set-default-sink", sink });
        // The command's success is not enough: the new default must also be visible to this
        // process before the old sink's span is closed.
        const bool changed = eventually([&] {
            return pactl.state() == QProcess::NotRunning && pactl.exitCode() == 0 && defaultOutputUID() == sink;
        });
        if (!changed) {
            result.failure = std::string("the default output did not become ") + sink;
            break;
        }
        // the session manager moves the streams as it makes the sink the default, which we have just seen
        for (auto& trace : traces) {
            // The new sink's span opens at the stamp before the request and the old one closes
            // when the change has been seen, so they overlap. If asked at 10.00 s and seen at
            // 10.08 s, the tones may be heard on either from 9.95 to 10.23 s.
            auto& spans = trace.defaultSpans;
            const double seen = trace.recording->seconds();
            if (trace.sink == sink)
                spans.emplace_back(trace.moments.back(), kNever);
            else if (!spans.empty() && spans.back().second == kNever)
                spans.back().second = seen;
        }
        runEventLoop(kAfterOutputChange);
        ++result.churns;
    }

    // On a new output a player's first block there is only partly filled; so is the second
    // process's first and last: only being too loud counts for them.
    const bool moving = options.outputChanges > 0;
    // The first process must stay at index 0 for judgeChurn(). The second is never steady, since
    // it is silent between its runs.
    const std::vector<ChurnPlayer> players { { "first", kTappedTone, options.level, !moving },
        { "second", kSecondTone, options.level, false }, { "untouched", kUntappedTone, 1.0, !moving },
        { "three-quarter", kQuarterTone, kThreeQuarters, !moving } };
    for (const auto& trace : traces)
        judgeChurn(result, trace, players);
    return result;
}

} // namespace testsupport
