#include "Model/Mixer.h"

#include "Audio/CoreAudioAccess.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ca = platform::coreaudio;

namespace {

// A tap left at unity without being needed, and a failed creation, both wait this long.
constexpr auto kGrace = std::chrono::seconds(5);
constexpr int kTabFadeMs = 80;

float clampedTarget(float level)
{
    if (std::isnan(level))
        return 0.0f;
    return std::clamp(level, 0.0f, 4.0f);
}

} // namespace

void Mixer::applyGains(double duck)
{
    const Date now = platform::dispatch::Clock::current().now();
    // only taps need the output device, so a tick without one asks the audio system nothing
    std::optional<std::optional<std::string>> outputUID;
    const OutputUID output = [&]() -> const std::optional<std::string>& {
        if (!outputUID)
            outputUID = CoreAudioRead::readString(defaultOutputDevice(), ca::kAudioDevicePropertyDeviceUID);
        return *outputUID;
    };

    for (const AudioApp& app : m_apps)
        applyAppGain(app, duck, output, now);

    for (auto it = m_taps.begin(); it != m_taps.end();) {
        const std::string& bundleID = it->first;
        const bool present
            = std::any_of(m_apps.begin(), m_apps.end(), [&](const AudioApp& app) { return app.bundleID == bundleID; });
        if (present) {
            ++it;
            continue;
        }
        it->second->stop();
        it = m_taps.erase(it);
    }

    sendTabGains(duck);
}

void Mixer::applyAppGain(const AudioApp& app, double duck, const OutputUID& output, Date now)
{
    const AppSetting appSetting = setting(app.bundleID);
    // the call's own applications and the hosts of calling tabs stay; a browser with extension tabs is
    // lowered tab by tab instead
    const bool keepsLevel = m_meeting.apps.contains(app.bundleID) || m_meeting.tabHosts.contains(app.bundleID)
        || m_tabs.contains(app.bundleID);
    const double factor = keepsLevel ? 1.0 : duck;
    const float level = appSetting.muted ? 0.0f : static_cast<float>(appSetting.volume * factor);
    const bool needed = std::fabs(level - 1.0f) >= 0.001f || (app.isPlaying && (m_popoverOpen || m_liveIcon));

    if (const auto found = m_taps.find(app.bundleID); found != m_taps.end()) {
        ProcessTap& tap = *found->second;
        const bool current = tap.processes() == app.processes && output() && *output() == tap.outputUID();
        if (current) {
            tap.shared().target.store(clampedTarget(level));
            if (needed) {
                m_unitySince.erase(app.bundleID);
            } else if (const auto since = m_unitySince.find(app.bundleID); since == m_unitySince.end()) {
                m_unitySince[app.bundleID] = now;
            } else if (now - since->second > kGrace) {
                removeTap(app.bundleID);
                m_unitySince.erase(app.bundleID);
            }
            return;
        }
        removeTap(app.bundleID);
    }

    if (!needed || m_permission != AudioPermission::Status::granted)
        return;
    if (const auto failed = m_tapFailedAt.find(app.bundleID);
        failed != m_tapFailedAt.end() && now - failed->second < kGrace)
        return;
    if (const auto& outputUID = output())
        createTap(app, level, *outputUID, now);
}

void Mixer::createTap(const AudioApp& app, float level, const std::string& outputUID, Date now)
{
    try {
        m_taps[app.bundleID] = std::make_unique<ProcessTap>(app.processes, outputUID, level);
    } catch (const CAError& error) {
        platform::log::write("Varnick: tap failed for " + app.bundleID + " \u2014 " + error.description());
        m_tapFailedAt[app.bundleID] = now;
        m_services.error("tap.failed", {});
    }
}

void Mixer::removeTap(const std::string& bundleID)
{
    const auto found = m_taps.find(bundleID);
    if (found == m_taps.end())
        return;
    found->second->stop();
    m_taps.erase(found);
}

double Mixer::windowFactor(const std::string& browser, std::int64_t window) const
{
    const AppSetting own = windowSetting(browser, window);
    return own.muted ? 0.0 : own.volume;
}

double Mixer::tabGain(const std::string& browser, const BrowserTab& tab, double duck) const
{
    const AppSetting own = tabSetting(tab.id);
    if (own.muted)
        return 0.0;
    // a calling tab is never lowered
    const double lowered = std::min(own.volume, 1.0) * (m_meeting.tabs.contains(tab.id) ? 1.0 : duck);
    return lowered * windowFactor(browser, tab.windowID);
}

void Mixer::sendTabGains(double duck)
{
    for (const auto& [browser, tabs] : m_tabs) {
        std::map<std::int64_t, double> gains;
        for (const BrowserTab& tab : tabs)
            gains[tab.id] = tabGain(browser, tab, duck);
        m_bridge->send(gains, browser, kTabFadeMs);
    }
}

void Mixer::outputChanged()
{
    setOutputName(CoreAudioRead::readString(defaultOutputDevice(), ca::kAudioObjectPropertyName).value_or(""));
    for (auto& [bundleID, tap] : m_taps)
        tap->stop();
    m_taps.clear();
    // taps are tried again at once for the new device
    m_tapFailedAt.clear();
}
