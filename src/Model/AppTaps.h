#pragma once

#include "Audio/AudioProcesses.h"
#include "Audio/ProcessTap.h"
#include "platform/dispatch/Clock.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The applications' taps, one per application whose level is not 100 % or that is metered. A tap is
// kept while the default output device stays the same, taking in the application's processes as they
// come and go; a tap for another output is made anew, the new one in place before the old one goes. A
// tap back at 100 % and not metered goes after 5 s; a failed creation is logged, reported as
// "tap.failed" and not tried again for 5 s. Main thread only.
class AppTaps final {
public:
    using Date = platform::dispatch::Clock::Wall;
    using ErrorReport = std::function<void(const std::string& message, const std::map<std::string, std::string>& tags)>;

    // What an application asks of its tap on one pass.
    struct Want {
        float level = 1.0f;
        // metering needs a tap even at 100 %
        bool metered = false;
    };

    explicit AppTaps(ErrorReport reportError);
    ~AppTaps();
    AppTaps(const AppTaps&) = delete;
    AppTaps& operator=(const AppTaps&) = delete;

    // One pass at the clock's current time: each application's tap follows `want` in list order (new
    // taps only when `mayCreate`), then the taps of applications no longer listed stop.
    void update(const std::vector<AudioApp>& apps, bool mayCreate, const std::function<Want(const AudioApp&)>& want);
    // Stops every tap and forgets failed creations, so that each is tried again at once.
    void dropAll();
    // The default output device changed: forgets failed creations, and every tap bound for another
    // output is made again for the current one at its current level (when `mayCreate`) before it stops.
    void moveToOutput(bool mayCreate);

    // The application's tap, or null.
    ProcessTap* find(const std::string& bundleID) const;
    std::size_t size() const { return m_taps.size(); }
    // Since when each application's tap has been at 100 % without being needed.
    const std::map<std::string, Date>& unitySince() const { return m_unitySince; }
    // When each application's last tap creation failed.
    const std::map<std::string, Date>& failedAt() const { return m_failedAt; }

private:
    // The output device's UID, read on first need.
    using OutputUID = std::function<const std::optional<std::string>&()>;
    void apply(const AudioApp& app, Want want, bool mayCreate, const OutputUID& output, Date now);
    // Retargets a tap that is still the right one and removes it after 5 s unneeded at 100 %.
    void keep(ProcessTap& tap, const AudioApp& app, float level, bool needed, Date now);
    bool failedRecently(const std::string& bundleID, Date now) const;
    void create(const AudioApp& app, float level, const std::string& outputUID, Date now);
    void create(const std::string& bundleID, const std::vector<AudioObjectID>& processes, float level,
        const std::string& outputUID, Date now);
    void remove(const std::string& bundleID);
    void removeAbsent(const std::vector<AudioApp>& apps);
    // The tap bound for another output leaves once its sound has moved to its successor.
    void leave(std::unique_ptr<ProcessTap> tap, Date now);
    void retireLeft(Date now);

    const ErrorReport m_reportError;
    std::map<std::string, std::unique_ptr<ProcessTap>> m_taps;
    struct Leaving {
        std::unique_ptr<ProcessTap> tap;
        Date since;
    };
    std::vector<Leaving> m_leaving;
    std::map<std::string, Date> m_unitySince;
    std::map<std::string, Date> m_failedAt;
};
