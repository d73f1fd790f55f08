#pragma once

#include "Audio/AudioPermission.h"
#include "Audio/AudioProcesses.h"
#include "Bridge/BrowserTab.h"
#include "Bridge/BrowserWindows.h"
#include "Core/DuckEnvelope.h"
#include "Core/MeetingState.h"
#include "Core/Mode.h"
#include "Core/ModeDraft.h"
#include "Model/AppTaps.h"
#include "Model/BridgePort.h"
#include "Model/Meters.h"
#include "Model/MixerRow.h"
#include "Model/MixerServices.h"
#include "Services/UpdateChecker.h"
#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/dispatch/Clock.h"
#include "platform/workspace/Workspace.h"

#include <QIcon>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::defaults {
class UserDefaults;
}
namespace platform::dispatch {
class RepeatingTimer;
}

// The one model object of the running program: the settings of every mode and the user's choices,
// saved in the user defaults on every assignment; the 50 ms tick that scans the playing
// applications, detects calls, lowers other sound and keeps one tap per application whose level is
// not 100 %; the rows the popover shows; and the operations the views call. Main thread only.
class Mixer final : public QObject {
    Q_OBJECT

public:
    struct SelfTestSnapshot {
        std::vector<Mode> modes;
        std::string current;
        bool boost = false;
        bool duck = false;
    };

    // A Mixer over the given collaborators; `defaults` must outlive it.
    Mixer(platform::defaults::UserDefaults& defaults, std::unique_ptr<BridgePort> bridge, MixerServices services,
        QObject* parent = nullptr);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // --- published state
    const std::vector<MixerRow>& rows() const { return m_rows; }
    const MeetingState& meeting() const { return m_meeting; }
    const std::string& meetingLabel() const { return m_meetingLabel; }
    bool isDucking() const { return m_isDucking; }
    const std::string& outputName() const { return m_outputName; }
    AudioPermission::Status permission() const { return m_permission; }
    const std::vector<Mode>& modes() const { return m_modes; }
    const std::string& currentModeID() const { return m_currentModeID; }
    bool duckEnabled() const { return m_duckEnabled; }
    const std::set<std::string>& excluded() const { return m_excluded; }
    bool allowBoost() const { return m_allowBoost; }
    const std::string& look() const { return m_look; }
    const std::optional<ModeDraft>& draft() const { return m_draft; }
    const std::optional<std::string>& renamingModeID() const { return m_renamingModeID; }
    bool liveIcon() const { return m_liveIcon; }
    bool shareReports() const { return m_shareReports; }
    bool checkUpdates() const { return m_checkUpdates; }
    const std::optional<UpdateChecker::Info>& update() const { return m_update; }
    bool skippedMeeting() const { return m_skippedMeeting; }
    const std::vector<std::string>& connectedBrowsers() const { return m_connectedBrowsers; }
    bool safariConnected() const { return m_safariConnected; }

    // Assignments that views, the application delegate and the self test make directly. The saved
    // settings are written after every assignment, also of an equal value.
    void setPermission(AudioPermission::Status permission);
    void setModes(std::vector<Mode> modes);
    void setCurrentModeID(std::string id);
    void setDuckEnabled(bool enabled);
    void setExcluded(std::set<std::string> excluded);
    void setAllowBoost(bool allow);
    void setLook(std::string look);
    void setDraft(std::optional<ModeDraft> draft);
    void setRenamingModeID(std::optional<std::string> id);
    void setLiveIcon(bool live);
    void setShareReports(bool share);
    void setCheckUpdates(bool check);
    void setUpdate(std::optional<UpdateChecker::Info> update);

    Meters& meters() { return m_meters; }
    const Meters& meters() const { return m_meters; }

    bool popoverOpen() const { return m_popoverOpen; }
    void setPopoverOpen(bool open);

    // While set, it replaces the detected call.
    const std::optional<MeetingState>& selfTestMeeting() const { return m_selfTestMeeting; }
    void setSelfTestMeeting(std::optional<MeetingState> meeting);

    // --- running
    // Connects the bridge and the output device, starts the 50 ms tick and scans once. Called once.
    void start();

    // --- reading
    // The mode whose id is the current one, else the first mode; a copy, which outlives any change
    // of the modes.
    Mode currentMode() const;
    // The name a draft gets when the user typed none.
    std::string draftAutoName() const;
    // The application's icon, cached once found; a null icon when none is found.
    QIcon icon(const std::string& bundleID);

    // --- application settings
    void setVolume(const std::string& bundleID, double volume);
    void toggleMute(const std::string& bundleID);
    void muteAll();

    // --- tab and window settings, kept for the life of the process only
    void setTabVolume(std::int64_t tab, double volume);
    void toggleTabMute(std::int64_t tab);
    void setWindowVolume(const std::string& browser, std::int64_t window, double volume);
    void toggleWindowMute(const std::string& browser, std::int64_t window);

    // --- modes
    void selectMode(const std::string& id);
    void setDuckLevel(std::optional<double> level);
    void deleteMode(const std::string& id);
    void startRename(const std::string& id);
    void finishRename(const std::string& text);
    void renameMode(const std::string& id, const std::string& name);
    void cancelRename();
    void forgetSettings();

    // --- drafts
    void startDraft();
    void setDraftBase(bool base);
    // The name typed so far (empty: the automatic name on saving); nothing without a draft.
    void setDraftName(std::string name);
    void saveDraft();
    void cancelDraft();

    // --- calls and permission
    void skipMeeting();
    void requestPermission();

    // --- read-outs of the self test
    bool selfTestIsPlaying(const std::string& bundleID) const;
    bool selfTestHasTap(const std::string& bundleID) const;
    void selfTestResetLevels(const std::string& bundleID);
    // The tap's input peak (before gain) and output peak (after gain); nothing without a tap.
    std::optional<std::pair<float, float>> selfTestLevels(const std::string& bundleID) const;
    SelfTestSnapshot selfTestSnapshot() const;

signals:
    void rowsChanged();
    void meetingChanged();
    void meetingLabelChanged();
    void isDuckingChanged();
    void outputNameChanged();
    void permissionChanged();
    void modesChanged();
    void currentModeIDChanged();
    void duckEnabledChanged();
    void excludedChanged();
    void allowBoostChanged();
    void lookChanged();
    void draftChanged();
    void renamingModeIDChanged();
    void liveIconChanged();
    void shareReportsChanged();
    void checkUpdatesChanged();
    void updateChanged();
    void skippedMeetingChanged();
    void connectedBrowsersChanged();
    void safariConnectedChanged();

private:
    friend class MixerTestPeer;
    using Date = platform::dispatch::Clock::Wall;

    // What work queued for the main thread holds of the Mixer: it lets go as destruction begins,
    // before any member goes (a QPointer lets go only after all of them are gone).
    class Handle {
    public:
        explicit Handle(const std::shared_ptr<Mixer*>& self)
            : m_self(self)
        {
        }
        Mixer* get() const
        {
            const auto self = m_self.lock();
            return self ? *self : nullptr;
        }

    private:
        std::weak_ptr<Mixer*> m_self;
    };
    Handle handle() const { return Handle(m_self); }

    // Holds back the change signals of an operation until it is complete, so that no observer sees
    // a half-changed state; nested operations tell once the outermost one ends.
    class Batch {
    public:
        explicit Batch(Mixer& mixer);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Mixer& m_mixer;
    };
    void emitHeld();

    // state and persistence
    void load();
    void save();
    // Assigns a published property and tells its observers when the value changed.
    template <class T> void publish(T& field, T value, void (Mixer::*changed)());
    void setMeeting(MeetingState meeting);
    void setMeetingLabel(std::string label);
    void setIsDucking(bool ducking);
    void setOutputName(std::string name);
    void setSkippedMeeting(bool skipped);
    void setConnectedBrowsers(std::vector<std::string> names);
    void setSafariConnected(bool connected);
    void setRows(std::vector<MixerRow> rows);

    // the tick
    // Ends everything start() set going, so that nothing reaches the Mixer any more.
    void stop();
    void step();
    void scan();
    void listRunningApplications();
    std::string label(const MeetingState& state) const;
    bool callGoingOn() const;
    void storeLastPlayed();

    // gains and taps
    void applyGains(double duck);
    AppTaps::Want tapWant(const AudioApp& app, double duck) const;
    void sendTabGains(double duck);
    double windowFactor(const std::string& browser, std::int64_t window) const;
    double tabGain(const std::string& browser, const BrowserTab& tab, double duck) const;
    void outputChanged();

    // meters
    void updateMeters();
    void meteringChanged();

    // rows
    void refreshRows();
    std::vector<TabRow> tabRows(const std::string& browser, const std::vector<BrowserTab>& tabs, double duck) const;
    // Seconds since the reference date of the playing spell's start, or of the last play.
    double recency(const std::string& bundleID, bool playing, Date now);
    std::vector<WindowRow> windowRows(const std::string& browser, const std::vector<BrowserTab>* extensionTabs,
        const std::vector<TabRow>& shownTabs) const;
    WindowRow extensionWindowRow(const std::string& browser, std::int64_t window,
        const std::vector<BrowserTab>& extensionTabs, const std::vector<TabRow>& shownTabs) const;
    std::vector<WindowRow> scriptedWindowRows(const std::string& browser) const;
    void updateConnectedNames();
    void selectSilentCandidates();
    void readBrowserWindows();

    // settings
    // The current mode in place, for reads that end before the modes can change.
    const Mode& activeMode() const;
    const Mode& normalMode() const;
    AppSetting setting(const std::string& bundleID) const;
    void write(const std::string& bundleID, AppSetting setting);
    // Edits the mode with the id, which saves; false when no mode has it.
    bool editMode(const std::string& id, const std::function<void(Mode&)>& edit);
    AppSetting tabSetting(std::int64_t tab) const;
    AppSetting windowSetting(const std::string& browser, std::int64_t window) const;

    std::shared_ptr<Mixer*> m_self;
    platform::defaults::UserDefaults& m_defaults;
    MixerServices m_services;

    std::vector<MixerRow> m_rows;
    MeetingState m_meeting;
    std::string m_meetingLabel;
    bool m_isDucking = false;
    std::string m_outputName;
    AudioPermission::Status m_permission;
    std::vector<Mode> m_modes;
    std::string m_currentModeID;
    bool m_duckEnabled = true;
    std::set<std::string> m_excluded;
    bool m_allowBoost = false;
    std::string m_look;
    std::optional<ModeDraft> m_draft;
    std::optional<std::string> m_renamingModeID;
    bool m_liveIcon = true;
    bool m_shareReports = true;
    bool m_checkUpdates = true;
    std::optional<UpdateChecker::Info> m_update;
    bool m_skippedMeeting = false;
    std::vector<std::string> m_connectedBrowsers;
    bool m_safariConnected = false;

    std::vector<AudioApp> m_apps;
    // The process objects m_apps was grouped from.
    std::vector<AudioProcess> m_groupedProcesses;
    // The desktop's running applications as last listed, for the rows and browser names until the next listing.
    std::vector<platform::workspace::RunningApplication> m_running;
    // Those of them that could get a row while silent, picked once per listing instead of at every scan.
    std::vector<platform::workspace::RunningApplication> m_silentCandidates;
    std::map<std::string, std::vector<BrowserTab>> m_tabs;
    std::map<std::int64_t, AppSetting> m_tabSettings;
    std::map<std::string, Date> m_lastPlayed;
    std::map<std::string, Date> m_playStart;
    AppTaps m_taps { m_services.error };
    Meters m_meters;
    bool m_popoverOpen = false;
    std::map<std::string, QIcon> m_iconCache;
    BrowserWindows::Windows m_scriptedWindows;
    bool m_readingWindows = false;
    std::map<std::string, AppSetting> m_windowSettings;
    DuckEnvelope m_envelope;
    std::unique_ptr<platform::dispatch::RepeatingTimer> m_timer;
    platform::coreaudio::AudioObjectPropertyListenerBlock m_outputListener;
    long long m_tick = 0;
    const std::unique_ptr<BridgePort> m_bridge;
    std::optional<MeetingState> m_selfTestMeeting;
    int m_batchDepth = 0;
    std::vector<void (Mixer::*)()> m_heldSignals;
};
