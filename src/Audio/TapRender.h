#pragma once

#include "Audio/TapShared.h"
#include "platform/coreaudio/CoreAudioTypes.h"

namespace TapRender {

// One I/O cycle of a tap: finds the tap's channels at the end of the input, writes them to every
// output channel (numbered across the output buffers) with a gain that ramps from `current` to
// `target` over the first rendered buffer, zero-fills what the input cannot cover, and raises the
// peaks. Runs on the real-time thread: no allocation, lock, logging or system call.
void render(const platform::coreaudio::AudioBufferList* input, platform::coreaudio::AudioBufferList* output,
    TapShared& shared) noexcept;

} // namespace TapRender
