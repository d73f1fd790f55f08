#include "Model/Mixer.h"

#include "Audio/CoreAudioAccess.h"

#include <algorithm>

namespace ca = platform::coreaudio;

namespace {

constexpr int kTabFadeMs = 80;

} // namespace

void Mixer::applyGains(double duck)
{
    m_taps.update(m_apps, m_permission == AudioPermission::Status::granted,
        [&](const AudioApp& app) { return tapWant(app, duck); });
    sendTabGains(duck);
}

AppTaps::Want Mixer::tapWant(const AudioApp& app, double duck) const
{
    const AppSetting appSetting = setting(app.bundleID);
    // the call's own applications and the hosts of calling tabs stay; a browser with extension tabs is
    // lowered tab by tab instead
    const bool keepsLevel = m_meeting.apps.contains(app.bundleID) || m_meeting.tabHosts.contains(app.bundleID)
        || m_tabs.contains(app.bundleID);
    const double factor = keepsLevel ? 1.0 : duck;
    const float level = appSetting.muted ? 0.0f : static_cast<float>(appSetting.volume * factor);
    return { level, app.isPlaying && (m_popoverOpen || m_liveIcon) };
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
    const Batch batch(*this);
    setOutputName(CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioObjectPropertyName).value_or(""));
    // taps are made again at once for the new device, each before its old one goes
    m_taps.moveToOutput(m_permission == AudioPermission::Status::granted);
}
