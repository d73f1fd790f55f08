#include "HandOver.h"

#include "BackendTestSupport.h"

#include "Audio/ProcessTap.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using platform::coreaudio::pipewire::Graph;
using platform::coreaudio::pipewire::PipeWireBackend;

// Each a whole number of periods in a 5 ms block, so their figures stay apart.
constexpr int kTappedTone = 1000;
constexpr int kSecondTone = 3000;
constexpr int kUntappedTone = 2000;
constexpr std::size_t kBlockFrames = MonitorRecording::kRate * 5 / 1000;
constexpr double kSkippedSeconds = 0.15;
constexpr double kGapRatio = 0.1;
constexpr double kDoubledRatio = 1.5;
constexpr double kBeforeHandOver = 0.05;
constexpr double kAfterHandOver = 0.15;
constexpr auto kHold = std::chrono::milliseconds(400);

// Signed seconds from the moment nearest to `seconds`.
double nearestMoment(const std::vector<double>& moments, double seconds)
{
    double nearest = 1e9;
    for (const double moment : moments) {
        if (std::fabs(seconds - moment) < std::fabs(nearest))
            nearest = seconds - moment;
    }
    return nearest;
}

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
constexpr std::array<Player, 3> kPlayers { { { "tapped", kTappedTone }, { "second", kSecondTone },
    { "untapped", kUntappedTone } } };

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
        const bool machine = !atHandOver || amplitudes[2][block] < kGapRatio * steady[2];
        for (std::size_t p = 0; p < kPlayers.size(); ++p) {
            const double ratio = steady[p] > 0 ? amplitudes[p][block] / steady[p] : 0;
            // the untapped player's own misses are the machine's wherever they are
            const HandOverBlock found { seconds, kPlayers[p].name, ratio, fromHandOver, machine || p == 2 };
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
    TonePlayer second(TonePlayer::Tool::PwPlay, session.stateDir(), kSecondTone);
    TonePlayer untapped(TonePlayer::Tool::PwPlay, session.stateDir(), kUntappedTone);
    const auto speakers = defaultOutputUID();
    const bool playing = speakers && eventually([&] {
        return processOf(tapped.pid()) && processOf(second.pid()) && linkedTo(graph, tapped.pid(), *speakers)
            && linkedTo(graph, second.pid(), *speakers) && linkedTo(graph, untapped.pid(), *speakers);
    });
    if (!playing) {
        result.failure = "the players did not start";
        return result;
    }
    std::unique_ptr<ProcessTap> secondTap;
    if (options.secondTapped) {
        secondTap = std::make_unique<ProcessTap>(
            std::vector<AudioObjectID> { processOf(second.pid())->objectID }, *speakers, 1.0f);
        if (!eventually([&] { return linkedToTap(graph, second.pid()) && secondTap->shared().inPeak.load() > 0; })) {
            result.failure = "the second application's tap did not carry its tone";
            return result;
        }
    }

    MonitorRecording recording(session.stateDir() / "handover.f32");
    if (!recording.isStarted() || !eventually([&] { return recording.seconds() > 0.3; })) {
        result.failure = "the recording did not start";
        return result;
    }
    const AudioObjectID process = processOf(tapped.pid())->objectID;
    for (int i = 0; i < options.handOvers; ++i) {
        result.moments.push_back(recording.seconds());
        auto tap = std::make_unique<ProcessTap>(std::vector<AudioObjectID> { process }, *speakers, 1.0f);
        // The tone really goes through the tap before it is taken away again.
        if (!eventually([&] { return linkedToTap(graph, tapped.pid()) && tap->shared().inPeak.load() > 0; })) {
            result.failure = "tap " + std::to_string(i + 1) + " never carried the tone";
            break;
        }
        runEventLoop(kHold);
        result.moments.push_back(recording.seconds());
        tap.reset();
        if (!eventually([&] { return !linkedToTap(graph, tapped.pid()); })) {
            result.failure = "tap " + std::to_string(i + 1) + " stayed linked";
            break;
        }
        ++result.handOvers;
        runEventLoop(kHold);
    }
    const auto samples = recording.samples();
    result.recordedSeconds
        = static_cast<double>(samples.size()) / (MonitorRecording::kRate * MonitorRecording::kChannels);
    judge(result, samples);
    return result;
}

} // namespace testsupport
