#pragma once

#include "integration/AudioSession.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::coreaudio::pipewire {
class PipeWireBackend;
}

namespace testsupport {

// Taps made and removed again and again under a playing tone, the speakers recorded all along, and every
// 5 ms block in which a player was not heard at its steady level. Three players, each on a tone of its
// own: the one whose tap comes and goes, a second application (tapped all along when asked to) and an
// untapped one. On a loaded machine a player now and then misses a cycle by itself; so a block counts
// against the hand-over only when it lies at one (from 50 ms before a tap is made or removed to 150 ms
// after) and the untapped player did not drop out in it too. The others are reported as the machine's.
struct HandOverOptions {
    TonePlayer::Tool tool = TonePlayer::Tool::PwPlay; // plays the tone whose tap comes and goes
    bool secondTapped = false;
    int handOvers = 10;
};

struct HandOverBlock {
    double seconds = 0; // where the block starts in the recording
    std::string player; // "tapped", "second" or "untapped"
    double ratio = 0; // the block's amplitude over the player's steady amplitude
    double fromHandOver = 0; // seconds from the nearest moment a tap was made or removed
    bool machine = false; // away from any hand-over, or the untapped player dropped out too
};

struct HandOverResult {
    std::string failure; // empty when the run itself worked (players, taps, recording)
    int handOvers = 0; // made and removed, each seen carrying the tapped tone
    double recordedSeconds = 0;
    std::vector<HandOverBlock> gaps; // below 10 % of steady
    std::vector<HandOverBlock> doubled; // above 150 % of steady
    std::vector<double> moments; // seconds of the recording at which a tap was made or removed
};

// Runs on the main thread with the backend installed and the session running.
HandOverResult runHandOvers(const AudioSession& session, platform::coreaudio::pipewire::PipeWireBackend& backend,
    const HandOverOptions& options);

std::string describe(const HandOverBlock& block);

} // namespace testsupport

namespace testsupport {

// An application at `level` whose second process (the same program) starts and stops a stream
// `churns` times, or whose default output changes `outputChanges` times between the speakers and a
// second sink, beside an untouched application and one held at 75 % all along. The taps follow the
// applications as the Mixer has them follow: every 50 ms the applications are listed and each tap is
// kept, retargeted or made, and a change of the default output moves them. The monitors of both sinks
// are recorded all along and every 5 ms block is judged: a tone is wrong when it is louder than its
// application's level allows by a tenth of its full level (on a sink that is not the default output,
// away from the moments of change, when it is heard at all), a steady tone (the first process, the
// untouched and the 75 % application) also when it is that much quieter. Being quieter is the
// machine's away from the moments of change (50 ms before to 150 ms after), or where every steady tone
// is quieter at once (the whole graph missed a cycle, or part of one). Within 150 ms after the second process starts,
// the first process's tone heard unadjusted is the tap missing the cycle in which the newcomer joined
// it: counted apart, as `joining`.
struct ChurnOptions {
    float level = 0.0f;
    int churns = 0;
    int outputChanges = 0;
};

struct ChurnBlock {
    std::string sink;
    double seconds = 0;
    std::string player; // "first", "second" (process of the same program), "untouched", "three-quarter"
    double amplitude = 0; // of full level
    double expected = 0; // of full level
    double fromChurn = 0; // seconds from the nearest start, stop or output change
};

struct ChurnResult {
    std::string failure;
    int churns = 0; // starts and stops, or output changes, carried out
    double recordedSeconds = 0;
    std::vector<ChurnBlock> wrong;
    std::vector<ChurnBlock> joining;
    std::vector<ChurnBlock> machine;
};

// Runs on the main thread with the backend installed and the session running.
ChurnResult runChurn(const AudioSession& session, const ChurnOptions& options);

std::string describe(const ChurnBlock& block);

} // namespace testsupport
