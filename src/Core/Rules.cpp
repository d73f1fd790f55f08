#include "Core/Rules.h"

#include "Core/Defaults.h"

AppSetting resolveSetting(const std::string& bundleID, const Mode& mode, const Mode& normal)
{
    if (const auto own = mode.apps.find(bundleID); own != mode.apps.end())
        return own->second;
    if (mode.others)
        return *mode.others;
    // the Normal mode's own "others" is deliberately not consulted
    if (const auto fallback = normal.apps.find(bundleID); fallback != normal.apps.end())
        return fallback->second;
    return AppSetting { 1.0, false };
}

MeetingState detectMeeting(
    const std::set<std::string>& micApps, const std::vector<MicTab>& micTabs, const std::set<std::string>& excluded)
{
    MeetingState state;
    for (const MicTab& tab : micTabs) {
        state.tabs.insert(tab.tabID);
        state.tabHosts.insert(tab.browser);
    }
    for (const std::string& app : micApps) {
        // once a browser reports a calling tab, the tab is the call and the browser only its host
        const bool hostsCallingTab = Defaults::browsers().contains(app) && state.tabHosts.contains(app);
        if (!excluded.contains(app) && !hostsCallingTab)
            state.apps.insert(app);
    }
    return state;
}
