#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/tcc/Tcc.h"

namespace platform::tcc {

// The built-in framework: audio-capture permission is what the audio server allows us, as the
// installed audio backend last saw it (no backend: not decided).
class AudioServerFramework final : public Framework {
public:
    AudioServerFramework();

    std::optional<Symbol> symbol(std::string_view name) const override;

    // The preflight answer for a service: 0 allowed, 1 refused, 2 not decided.
    static int preflight(std::string_view service);

private:
    // Requests are answered here, off the caller's thread, as the platform's framework does.
    std::shared_ptr<dispatch::Queue> m_requests;
};

} // namespace platform::tcc
