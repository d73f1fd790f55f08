/*
 * Builds the application strips, with tabs and windows under the browsers, from the scanned
 * applications, the desktop's process list and the tabs the extensions sent. refreshRows makes the
 * whole list anew and hands it to setRows. For a browser with an extension, tab rows must come
 * before window rows, which take their marks and playing state from them. Browsers without one get
 * their windows from readBrowserWindows, whose answer arrives through a callback and refreshes the
 * rows only when it differs.
 */
#include "Model/Mixer.h"

#include "Core/Defaults.h"
#include "platform/applescript/AppleScript.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/Workspace.h"

#include <algorithm>
#include <chrono>

namespace workspace = platform::workspace;

namespace {

// An application counts as playing this long after it was last seen playing.
constexpr auto kRecentPlay = std::chrono::duration<double>(3.0);

// An application that will get a strip, before its setting, tabs and windows are worked out.
struct Candidate {
    std::string bundleID;
    std::string name;
    bool playing = false;
};

// Either set counts here, while the isBrowser flag of a row follows the browsers set alone.
bool isBrowserOrSafari(const std::string& bundleID)
{
    return Defaults::browsers().contains(bundleID) || Defaults::safari().contains(bundleID);
}

// The applications of the last scan, then the sound applications and browsers that run silently.
// The desktop lists every process of an application, so each bundle identifier is taken once.
std::vector<Candidate> candidates(
    const std::vector<AudioApp>& apps, const std::vector<workspace::RunningApplication>& runningApps)
{
    std::vector<Candidate> found;
    std::set<std::string> seen;
    for (const AudioApp& app : apps) {
        // Scanned applications go in first, so when the desktop lists one again, the entry that
        // knows whether it plays is the one kept.
        found.push_back({ app.bundleID, app.name, app.isPlaying });
        seen.insert(app.bundleID);
    }
    // Without an identifier of its own this is empty, equals no string below, and leaves nothing
    // out.
    const std::optional<std::string> own = platform::bundle::Bundle::main().bundleIdentifier();
    for (const workspace::RunningApplication& running : runningApps) {
        if (running.activationPolicy != workspace::ActivationPolicy::Regular || !running.bundleIdentifier)
            continue;
        const std::string& bundleID = *running.bundleIdentifier;
        if (seen.contains(bundleID) || bundleID == own)
            continue;
        if (!Defaults::soundApps().contains(bundleID) && !isBrowserOrSafari(bundleID))
            continue;
        seen.insert(bundleID);
        found.push_back({ bundleID, running.localizedName.value_or(bundleID), false });
    }
    return found;
}

// The running browsers without a connected extension, each once.
std::vector<std::string> windowReadTargets(const std::vector<workspace::RunningApplication>& desktop,
    const std::map<std::string, std::vector<BrowserTab>>& extensionTabs)
{
    std::vector<std::string> targets;
    for (const workspace::RunningApplication& running : desktop) {
        if (!running.bundleIdentifier)
            continue;
        const std::string& bundleID = *running.bundleIdentifier;
        // A connected extension already supplies the windows through its tabs, so those browsers
        // are not read by script.
        if (isBrowserOrSafari(bundleID) && !extensionTabs.contains(bundleID)
            && std::find(targets.begin(), targets.end(), bundleID) == targets.end())
            targets.push_back(bundleID);
    }
    return targets;
}

} // namespace

void Mixer::refreshRows()
{
    const Date now = platform::dispatch::Clock::current().now();
    const double duck = m_envelope.value;

    std::vector<MixerRow> rows;
    for (const Candidate& candidate : candidates(m_apps, m_running)) {
        const std::string& id = candidate.bundleID;
        const AppSetting appSetting = setting(id);
        const auto lastPlayed = m_lastPlayed.find(id);
        // Bridges short pauses: last seen playing 2.9 s ago still counts, exactly 3 s ago does
        // not.
        const bool recent = lastPlayed != m_lastPlayed.end() && now - lastPlayed->second < kRecentPlay;
        const auto tabsEntry = m_tabs.find(id);
        const std::vector<BrowserTab>* extensionTabs = tabsEntry == m_tabs.end() ? nullptr : &tabsEntry->second;
        const bool inCall = m_meeting.apps.contains(id);
        const bool hostsCall = m_meeting.tabHosts.contains(id);
        // With an extension the lowering is counted in each tab's gain, so the application's own
        // factor stays at 1.0 and the duck does not count twice.
        const double factor = extensionTabs ? 1.0 : duck;

        MixerRow row;
        row.id = id;
        row.name = candidate.name;
        row.setting = appSetting;
        // At volume 0.8 and a duck of 0.5 the strip shows 0.4, but 0.8 if it is in the call or
        // hosts the call's tab, and 0 if muted.
        row.gain = appSetting.muted ? 0.0 : appSetting.volume * (inCall || hostsCall ? 1.0 : factor);
        // Being in the call wins over being lowered. The 0.999 limit matches the one step uses for
        // setIsDucking, so a duck a hair below 1.0 leaves no mark.
        if (inCall)
            row.tag = MixerRow::Tag::meeting;
        else if (factor < 0.999 && !appSetting.muted && !hostsCall)
            row.tag = MixerRow::Tag::ducked;
        row.isBrowser = Defaults::browsers().contains(id);

        if (extensionTabs)
            row.tabs = tabRows(id, *extensionTabs, duck);
        // Needs row.tabs filled already. A null tab list selects the windows read by script.
        row.windows = windowRows(id, extensionTabs, row.tabs);

        const bool tabAudible
            = std::any_of(row.tabs.begin(), row.tabs.end(), [](const TabRow& tab) { return tab.audible; });
        // A call counts as playing even in silence, and so does a tab that only uses the
        // microphone.
        row.playing = candidate.playing || recent || inCall || tabAudible;
        row.recency = recency(id, row.playing, now);
        rows.push_back(std::move(row));
    }
    setRows(std::move(rows));
}

std::vector<TabRow> Mixer::tabRows(const std::string& browser, const std::vector<BrowserTab>& tabs, double duck) const
{
    std::vector<TabRow> rows;
    for (const BrowserTab& tab : tabs) {
        // a silent tab is shown only while it has a setting of its own
        if (!tab.audible && !tab.mic && !m_tabSettings.contains(tab.id))
            continue;
        TabRow row;
        row.id = tab.id;
        row.title = tab.title;
        row.host = tab.host;
        row.setting = tabSetting(tab.id);
        row.gain = tabGain(browser, tab, duck);
        // A tab in the call is marked even when muted; the ducked mark needs an unmuted one.
        if (m_meeting.tabs.contains(tab.id))
            row.tag = MixerRow::Tag::meeting;
        else if (duck < 0.999 && !row.setting.muted)
            row.tag = MixerRow::Tag::ducked;
        row.audible = tab.audible || tab.mic;
        row.windowID = tab.windowID;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives the start of the current playing spell, or the last time seen playing once it ended. It
// also keeps m_playStart up to date, so it must be called with the final playing state of the row.
double Mixer::recency(const std::string& bundleID, bool playing, Date now)
{
    std::optional<Date> since;
    if (playing) {
        // a playing spell keeps the time it began
        since = m_playStart.try_emplace(bundleID, now).first->second;
    } else {
        // Forgetting the start lets the next spell begin with a time of its own.
        m_playStart.erase(bundleID);
        if (const auto last = m_lastPlayed.find(bundleID); last != m_lastPlayed.end())
            since = last->second;
    }
    // An application never seen playing gets 0.0.
    return since ? platform::dispatch::secondsSinceReferenceDate(*since) : 0.0;
}

std::vector<WindowRow> Mixer::windowRows(const std::string& browser, const std::vector<BrowserTab>* extensionTabs,
    const std::vector<TabRow>& shownTabs) const
{
    // Null means no extension is connected; an empty list means one is, and gives no windows.
    if (!extensionTabs)
        return scriptedWindowRows(browser);
    // Windows are numbered in the order their first tab appears: tabs in windows 12, 5, 12 make
    // window 12 number 1 and window 5 number 2.
    std::vector<std::int64_t> order;
    for (const BrowserTab& tab : *extensionTabs) {
        if (std::find(order.begin(), order.end(), tab.windowID) == order.end())
            order.push_back(tab.windowID);
    }
    std::vector<WindowRow> windows;
    for (const std::int64_t window : order) {
        WindowRow row = extensionWindowRow(browser, window, *extensionTabs, shownTabs);
        row.index = static_cast<int>(windows.size()) + 1;
        windows.push_back(std::move(row));
    }
    return windows;
}

// Title and tab count come from all the window's tabs, while mark and playing state come only from
// the tabs shown as strips.
WindowRow Mixer::extensionWindowRow(const std::string& browser, std::int64_t window,
    const std::vector<BrowserTab>& extensionTabs, const std::vector<TabRow>& shownTabs) const
{
    WindowRow row;
    row.id = window;
    const BrowserTab* titled = nullptr;
    for (const BrowserTab& tab : extensionTabs) {
        if (tab.windowID != window)
            continue;
        ++row.tabCount;
        // The first tab gives the title until an active one turns up; a later active tab does not
        // replace that one.
        if (!titled || (tab.active && !titled->active))
            titled = &tab;
    }
    row.title = titled ? titled->title : "";
    bool meetingTab = false;
    bool duckedAudible = false;
    for (const TabRow& tab : shownTabs) {
        if (tab.windowID != window)
            continue;
        meetingTab = meetingTab || tab.tag == MixerRow::Tag::meeting;
        // a lowered tab that is silent does not mark its window
        duckedAudible = duckedAudible || (tab.tag == MixerRow::Tag::ducked && tab.audible);
        row.playing = row.playing || tab.audible;
    }
    // One tab in the call marks the whole window, even if others in it are lowered.
    if (meetingTab)
        row.tag = MixerRow::Tag::meeting;
    else if (duckedAudible)
        row.tag = MixerRow::Tag::ducked;
    row.setting = windowSetting(browser, window);
    row.controllable = true;
    return row;
}

// Windows read by script get no gain: they show at 100 %, not controllable.
std::vector<WindowRow> Mixer::scriptedWindowRows(const std::string& browser) const
{
    std::vector<WindowRow> windows;
    const auto scripted = m_scriptedWindows.find(browser);
    if (scripted == m_scriptedWindows.end())
        return windows;
    for (const BrowserWindow& window : scripted->second) {
        // Setting, controllable, playing and tag keep their defaults.
        WindowRow row;
        row.id = window.id;
        row.index = static_cast<int>(windows.size()) + 1;
        row.title = window.title;
        row.tabCount = window.tabCount;
        windows.push_back(std::move(row));
    }
    return windows;
}

void Mixer::updateConnectedNames()
{
    bool safari = false;
    std::vector<std::string> names;
    for (const auto& [browser, tabs] : m_tabs) {
        if (Defaults::safari().contains(browser)) {
            // Safari is reported through a flag of its own and left out of the names.
            safari = true;
            continue;
        }
        const auto running = std::find_if(m_running.begin(), m_running.end(),
            [&](const workspace::RunningApplication& app) { return app.bundleIdentifier == browser; });
        // Until the desktop listing knows the browser, its bundle identifier stands in for the
        // name.
        names.push_back(running == m_running.end() ? browser : running->localizedName.value_or(browser));
    }
    setSafariConnected(safari);
    setConnectedBrowsers(std::move(names));
}

void Mixer::readBrowserWindows()
{
    // One read at a time: the tick asks again every 40 ticks, even if the last answer is still
    // due.
    if (m_readingWindows)
        return;
    // where no browser takes scripts there is nothing to read, and no empty read to log every 2 s
    const std::vector<std::string> targets
        = platform::applescript::available() ? windowReadTargets(m_running, m_tabs) : std::vector<std::string>();
    if (targets.empty()) {
        // The rows lose these windows at their next refresh.
        m_scriptedWindows.clear();
        return;
    }
    m_readingWindows = true;
    BrowserWindows::read(targets, [self = handle()](BrowserWindows::Windows windows) {
        Mixer* mixer = self.get();
        if (!mixer)
            return;
        // Cleared before the comparison, since an unchanged answer returns early and would
        // otherwise block later reads.
        mixer->m_readingWindows = false;
        if (windows == mixer->m_scriptedWindows)
            return;
        mixer->m_scriptedWindows = std::move(windows);
        const Batch batch(*mixer);
        mixer->refreshRows();
    });
}
