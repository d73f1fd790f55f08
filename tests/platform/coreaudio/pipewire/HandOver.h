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
// untapped one. A block in which the untapped one drops out too is a cycle the whole graph missed, not
// a hand-over: it is reported as such.
struct HandOverOptions {
    TonePlayer::Tool tool = TonePlayer::Tool::PwPlay; // plays the tone whose tap comes and goes
    bool secondTapped = false;
    int handOvers = 10;
};

struct HandOverBlock {
    double seconds = 0; // where the block starts in the recording
    std::string player; // "tapped", "second" or "untapped"
    double ratio = 0; // the block's amplitude over the player's steady amplitude
    bool wholeGraph = false;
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

std::string describe(const HandOverResult& result, const HandOverBlock& block);

} // namespace testsupport
