#pragma once

#include "platform/safari/Safari.h"

namespace platform::safari {

// This system has no Safari: every request completes with an error, on the main queue.
class NoSafari final : public Safari {
public:
    void getStateOfExtension(const std::string& identifier, StateCompletion completion) override;
    void showPreferencesForExtension(const std::string& identifier, Completion completion) override;

    static const char* const unavailable;
};

} // namespace platform::safari
