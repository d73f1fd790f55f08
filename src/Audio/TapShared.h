#pragma once

#include <atomic>
#include <cstdint>

// The six cells a tap's render callback shares with the main thread, without locks: each cell has
// one writer and is read and written whole. `target` and `tapChannels` are written by the main
// thread, `current` by the callback; the callback only raises the peaks, the main thread only
// lowers or clears them. `peak` is the meters' (decayed at every read); `inPeak` and `outPeak` are
// the self test's own pair, which nothing else lowers during its measuring window.
class TapShared final {
public:
    TapShared(float gain, std::uint32_t channels)
        : target(gain)
        , current(gain)
        , tapChannels(channels)
    {
    }
    TapShared(const TapShared&) = delete;
    TapShared& operator=(const TapShared&) = delete;

    std::atomic<float> target;
    std::atomic<float> current;
    std::atomic<float> peak { 0 };
    std::atomic<float> inPeak { 0 };
    std::atomic<float> outPeak { 0 };
    std::atomic<std::uint32_t> tapChannels;

    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);
};
