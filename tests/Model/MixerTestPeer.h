/*
 * Forwards calls and reads straight to private members of a Mixer, which compiles only while Mixer
 * grants this class friendship. It holds nothing but a reference, so several peers on one Mixer
 * see the same state, and none may outlive it. Getters that return references show the live
 * containers: what they refer to can change with the next step or scan, so copy a value that is to
 * be compared later.
 */
#pragma once

#include "Model/Mixer.h"
#include "platform/dispatch/RepeatingTimer.h"

#include <optional>
#include <stdexcept>

// Reaches the Mixer's private tick and state, so that tests can drive ticks by hand and look at
// what the tick did.
class MixerTestPeer {
public:
    explicit MixerTestPeer(Mixer& mixer)
        : m_mixer(mixer)
    {
    }

    void step() { m_mixer.step(); }
    void scan() { m_mixer.scan(); }
    // Starts a read outside its usual tick. While one is already running, the call runs no second
    // script.
    void readBrowserWindows() { m_mixer.readBrowserWindows(); }
    // The tick is driven by hand from here on.
    void stopTimer() { m_mixer.m_timer->invalidate(); }
    // False before a timer exists as well as after it was stopped; stopTimer itself needs an
    // existing timer.
    bool timerRunning() const { return m_mixer.m_timer && m_mixer.m_timer->isValid(); }
    long long tick() const { return m_mixer.m_tick; }

    const std::vector<AudioApp>& apps() const { return m_mixer.m_apps; }
    // Null when the application has no tap.
    const ProcessTap* tap(const std::string& bundleID) const { return m_mixer.m_taps.find(bundleID); }
    // An empty result means no tap at all, which a test can thus tell from a tap whose target is
    // 1.0.
    std::optional<float> target(const std::string& bundleID) const
    {
        const ProcessTap* found = tap(bundleID);
        return found ? std::optional(found->shared().target.load()) : std::nullopt;
    }
    // Plants a peak in the tap's shared state, so the tap has to exist first; without one this
    // throws, as peak does.
    void setPeak(const std::string& bundleID, float peak) { existingTap(bundleID).shared().peak.store(peak); }
    float peak(const std::string& bundleID) const { return existingTap(bundleID).shared().peak.load(); }
    std::size_t tapCount() const { return m_mixer.m_taps.size(); }

    const DuckEnvelope& envelope() const { return m_mixer.m_envelope; }
    const std::map<std::string, Mixer::Date>& lastPlayed() const { return m_mixer.m_lastPlayed; }
    const std::map<std::string, Mixer::Date>& unitySince() const { return m_mixer.m_taps.unitySince(); }
    const std::map<std::string, Mixer::Date>& tapFailedAt() const { return m_mixer.m_taps.failedAt(); }
    const std::map<std::int64_t, AppSetting>& tabSettings() const { return m_mixer.m_tabSettings; }
    const std::map<std::string, AppSetting>& windowSettings() const { return m_mixer.m_windowSettings; }
    const std::map<std::string, std::vector<BrowserTab>>& tabs() const { return m_mixer.m_tabs; }
    bool readingWindows() const { return m_mixer.m_readingWindows; }
    const BrowserWindows::Windows& scriptedWindows() const { return m_mixer.m_scriptedWindows; }
    AppSetting setting(const std::string& bundleID) const { return m_mixer.setting(bundleID); }

private:
    // Throws like the map's at() did when the application has no tap.
    const ProcessTap& existingTap(const std::string& bundleID) const
    {
        const ProcessTap* found = tap(bundleID);
        if (!found)
            throw std::out_of_range("no tap for " + bundleID);
        return *found;
    }

    Mixer& m_mixer;
};
