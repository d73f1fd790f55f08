#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace platform::dispatch {

// A repeating timer on the main run loop. It fires on the main thread every interval until it is
// invalidated or destroyed. Create, start and destroy it on the main thread.
class RepeatingTimer {
public:
    RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> fire);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start();
    void invalidate();
    bool isValid() const;
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    std::chrono::milliseconds m_interval;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace platform::dispatch
