#pragma once

class Mixer;

// Whether the popover shows a call lowering other sound: while the sound is still lowered (also in
// the recovery after a call), or during a call that the current mode lowers for and that was not skipped.
bool duckOn(const Mixer& mixer);
