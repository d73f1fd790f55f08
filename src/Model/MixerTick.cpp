#include "Model/Mixer.h"

#include "Audio/CoreAudioAccess.h"
#include "Core/Rules.h"
#include "platform/dispatch/RepeatingTimer.h"

#include <cmath>

namespace ca = platform::coreaudio;

namespace {

constexpr double kTickSeconds = 0.05;
// The desktop's processes are listed once a second (20 ticks) while the popover shows, and every 10 s
// (200 ticks) while it is closed; opening it lists them at once.
constexpr long long kListingTicks = 200;
constexpr long long kOpenListingTicks = 20;

} // namespace

namespace {

const ca::AudioObjectPropertyAddress kDefaultOutputAddress { ca::kAudioHardwarePropertyDefaultOutputDevice,
    ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain };

} // namespace

void Mixer::start()
{
    const Batch batch(*this);
    const Handle self = handle();
    m_bridge->setCallbacks(
        [self](const std::string& browser, const std::vector<BrowserTab>& tabs) {
            if (Mixer* mixer = self.get()) {
                const Batch held(*mixer);
                mixer->m_tabs[browser] = tabs;
                mixer->updateConnectedNames();
                mixer->refreshRows();
            }
        },
        [self](const std::string& browser) {
            if (Mixer* mixer = self.get()) {
                // the rows follow at the next scan
                mixer->m_tabs.erase(browser);
                mixer->updateConnectedNames();
            }
        });
    m_bridge->start();

    m_outputListener = ca::makeListenerBlock([self](ca::UInt32, const ca::AudioObjectPropertyAddress*) {
        if (Mixer* mixer = self.get())
            mixer->outputChanged();
    });
    ca::AudioObjectAddPropertyListenerBlock(
        ca::kAudioObjectSystemObject, &kDefaultOutputAddress, nullptr, m_outputListener);

    setOutputName(CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioObjectPropertyName).value_or(""));

    m_timer = std::make_unique<platform::dispatch::RepeatingTimer>(std::chrono::milliseconds(50), [self] {
        if (Mixer* mixer = self.get())
            mixer->step();
    });
    m_timer->start();

    scan();
}

void Mixer::stop()
{
    // from here on, work already queued for the main thread finds the Mixer gone
    m_self.reset();
    if (m_outputListener) {
        ca::AudioObjectRemovePropertyListenerBlock(
            ca::kAudioObjectSystemObject, &kDefaultOutputAddress, nullptr, m_outputListener);
    }
    m_timer.reset();
    // waiting for the bridge thread serves the main queue, which must find nothing of the Mixer's left
    m_bridge->stop();
}

bool Mixer::callGoingOn() const
{
    return !m_meeting.apps.empty() || !m_meeting.tabs.empty();
}

void Mixer::step()
{
    const Batch batch(*this);
    ++m_tick;
    if (m_tick % 5 == 0)
        scan();
    if (m_tick % 40 == 1)
        readBrowserWindows();

    const Mode& mode = activeMode();
    const double target = m_duckEnabled && !m_skippedMeeting && mode.duckLevel && callGoingOn() ? *mode.duckLevel : 1.0;
    const double before = m_envelope.value;
    const double duck = m_envelope.step(target, kTickSeconds);

    setIsDucking(duck < 0.999);
    applyGains(duck);
    if (m_popoverOpen || m_liveIcon)
        updateMeters();
    if (std::fabs(before - duck) > 0.0001 && m_tick % 2 == 0)
        refreshRows();
}

void Mixer::scan()
{
    const Batch batch(*this);
    const bool listing = m_tick % (m_popoverOpen ? kOpenListingTicks : kListingTicks) == 0;
    std::vector<AudioProcess> processes = AudioProcesses::list();
    // grouping reads /proc for every process, and its answers hold while the process objects stay the same
    if (listing || processes != m_groupedProcesses) {
        m_apps = AudioProcesses::groupByApp(processes);
        m_groupedProcesses = std::move(processes);
    }
    const Date now = platform::dispatch::Clock::current().now();

    for (const AudioApp& app : m_apps) {
        if (app.isPlaying)
            m_lastPlayed[app.bundleID] = now;
    }
    if (m_tick % 200 == 0)
        storeLastPlayed();

    std::set<std::string> micApps;
    for (const AudioApp& app : m_apps) {
        if (app.usesMic)
            micApps.insert(app.bundleID);
    }
    std::vector<MicTab> micTabs;
    for (const auto& [browser, tabs] : m_tabs) {
        for (const BrowserTab& tab : tabs) {
            if (tab.mic)
                micTabs.push_back(MicTab { tab.id, tab.browser });
        }
    }

    MeetingState state = m_selfTestMeeting ? *m_selfTestMeeting : detectMeeting(micApps, micTabs, m_excluded);
    if (state != m_meeting) {
        const bool calling = !state.apps.empty() || !state.tabs.empty();
        if (calling && !callGoingOn())
            m_services.event("call.started", { { "where", state.tabs.empty() ? "app" : "tab" } });
        std::string newLabel = label(state);
        setMeeting(std::move(state));
        if (!calling)
            setSkippedMeeting(false);
        setMeetingLabel(std::move(newLabel));
    }

    if (m_tick % 20 == 0 && m_permission != AudioPermission::Status::granted)
        setPermission(AudioPermission::status());

    // listing every process costs a system call or two per process, for rows a user sees only in the
    // popover, which lists them afresh when it opens
    if (listing)
        listRunningApplications();
    refreshRows();
}

void Mixer::listRunningApplications()
{
    m_running = platform::workspace::shared().runningApplications();
    selectSilentCandidates();
    // a browser whose extension connected before the listing saw it gets its name now
    updateConnectedNames();
}

std::string Mixer::label(const MeetingState& state) const
{
    for (const auto& [browser, tabs] : m_tabs) {
        for (const BrowserTab& tab : tabs) {
            if (!state.tabs.contains(tab.id))
                continue;
            std::string name = "Browser";
            for (const AudioApp& app : m_apps) {
                if (app.bundleID == tab.browser) {
                    name = app.name;
                    break;
                }
            }
            return name + " \u203A " + (tab.title.empty() ? tab.host : tab.title);
        }
    }
    for (const AudioApp& app : m_apps) {
        if (state.apps.contains(app.bundleID))
            return app.name;
    }
    return "";
}
