#pragma once

#include "platform/coreaudio/CoreAudioTypes.h"

#include <string>

// The audio engine's one error: the step that failed, in the caller's words, and the status the
// audio system returned. Thrown by value.
struct CAError {
    std::string what;
    platform::coreaudio::OSStatus status = 0;

    // `what`, " 실패 (", the status in decimal, ")".
    std::string description() const { return what + " 실패 (" + std::to_string(status) + ")"; }

    bool operator==(const CAError&) const = default;
};
