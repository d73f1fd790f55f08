/*
 * Restores the mixer's settings from the user defaults, writes them back, and assigns the
 * published properties. Property setters go through publish(), which compares, stores and then
 * signals; setters of saved settings call save() afterwards, which writes the whole group of
 * settings rather than one key. While a Batch is alive, signals wait in m_heldSignals until the
 * outermost one ends. The constructor fills the fields through load() without signalling, and the
 * destructor calls stop() first.
 */
#include "Model/Mixer.h"

#include "Core/Defaults.h"
#include "Core/ModeCoding.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/RepeatingTimer.h"

#include <algorithm>
#include <utility>

namespace plist = platform::plist;

namespace {

// Names of the built-in modes in the program's first language, shown in English since.
std::string renamedBuiltIn(const std::string& name)
{
    if (name == "보통")
        return "Normal";
    if (name == "집중")
        return "Focus";
    if (name == "영화")
        return "Movie";
    return name;
}

std::vector<Mode> loadModes(const platform::defaults::UserDefaults& defaults)
{
    std::optional<std::vector<Mode>> stored;
    if (const auto data = defaults.dataValue("modes"))
        stored = decodeModes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // Missing data, data that does not decode and an empty list all lead to the default modes.
    std::vector<Mode> modes = stored && !stored->empty() ? std::move(*stored) : Defaults::modes();
    for (Mode& mode : modes)
        mode.name = renamedBuiltIn(mode.name);
    return modes;
}

// The stored last-played times, all or nothing: one value that is not a number discards them all.
// A number that is no date the clock can hold (infinite, not a number, centuries away) drops only its entry.
std::map<std::string, platform::dispatch::Clock::Wall> loadLastPlayed(const platform::defaults::UserDefaults& defaults)
{
    std::map<std::string, platform::dispatch::Clock::Wall> times;
    const auto stored = defaults.dictionaryValue("lastPlayed");
    if (!stored)
        return times;
    for (const auto& [bundleID, value] : *stored) {
        const auto seconds = value.realValue();
        // Entries already collected go too: a number for one application followed by a text value
        // for the next gives an empty map.
        if (!seconds)
            return {};
        if (const auto date = platform::dispatch::fromSecondsSinceReferenceDate(*seconds))
            times[bundleID] = *date;
    }
    return times;
}

} // namespace

// Members are initialised in the order the class declares them: m_services has to stay ahead of
// m_taps, whose initialiser reads m_services.error.
Mixer::Mixer(platform::defaults::UserDefaults& defaults, std::unique_ptr<BridgePort> bridge, MixerServices services,
    QObject* parent)
    : QObject(parent)
    , m_self(std::make_shared<Mixer*>(this))
    , m_defaults(defaults)
    , m_services(std::move(services))
    , m_permission(AudioPermission::status())
    , m_bridge(std::move(bridge))
{
    // fields are loaded directly, so that no observer runs before the Mixer is made
    load();
}

// Members are destroyed only after this body, so stop() still finds the timer, the bridge and the
// taps in place.
Mixer::~Mixer()
{
    stop();
}

// Each missing key gets its own default here. The current mode's id is taken as stored, without
// checking that a loaded mode has it.
void Mixer::load()
{
    m_modes = loadModes(m_defaults);
    m_currentModeID = m_defaults.stringValue("currentMode").value_or("normal");
    m_duckEnabled = m_defaults.boolValue("duckEnabled").value_or(true);
    m_allowBoost = false;
    m_look = m_defaults.stringValue("look").value_or("auto");
    m_lastPlayed = loadLastPlayed(m_defaults);
    m_liveIcon = m_defaults.boolValue("liveIcon").value_or(true);
    m_shareReports = m_defaults.boolValue("shareReports").value_or(true);
    m_checkUpdates = m_defaults.boolValue("checkUpdates").value_or(true);
    // Only a missing list brings the defaults; a stored empty list stays empty, so a user who
    // removed every entry does not get them back.
    if (const auto excluded = m_defaults.stringArrayValue("excluded"))
        m_excluded = std::set<std::string>(excluded->begin(), excluded->end());
    else
        m_excluded = Defaults::notMeetingApps();
}

void Mixer::save()
{
    // When encoding fails, the modes stored earlier stay untouched while the other settings are
    // still written.
    if (const auto json = encodeModes(m_modes))
        m_defaults.set("modes", plist::Data(json->begin(), json->end()));
    m_defaults.set("currentMode", m_currentModeID);
    m_defaults.set("duckEnabled", m_duckEnabled);
    m_defaults.set("allowBoost", m_allowBoost);
    m_defaults.set("look", m_look);
    m_defaults.set("liveIcon", m_liveIcon);
    m_defaults.set("shareReports", m_shareReports);
    m_defaults.set("checkUpdates", m_checkUpdates);
    // a std::set is already in ascending order of plain string comparison
    plist::Array excluded(m_excluded.begin(), m_excluded.end());
    m_defaults.set("excluded", std::move(excluded));
}

// Writes the whole map each time, in the seconds since the reference date that loadLastPlayed()
// reads back. It is separate from save(), so a settings change does not write these times.
void Mixer::storeLastPlayed()
{
    plist::Dictionary times;
    for (const auto& [bundleID, date] : m_lastPlayed)
        times.emplace(bundleID, platform::dispatch::secondsSinceReferenceDate(date));
    // it changes every few seconds while anything plays: the file takes it lazily, the quit at the latest
    m_defaults.set("lastPlayed", std::move(times), platform::defaults::UserDefaults::Write::Lazily);
}

Mixer::Batch::Batch(Mixer& mixer)
    : m_mixer(mixer)
{
    ++m_mixer.m_batchDepth;
}

Mixer::Batch::~Batch()
{
    // With two nested batches the depth goes 2, 1, 0: the inner end emits nothing, the outer one
    // emits everything held.
    if (--m_mixer.m_batchDepth == 0)
        m_mixer.emitHeld();
}

// The list is emptied before the first signal, because an observer may open a Batch that fills
// m_heldSignals again; looping over the member itself would then break the iteration. The depth is
// already 0, so an observer's unbatched change signals at once.
void Mixer::emitHeld()
{
    // observers may start operations of their own, which tell their changes themselves
    const std::vector<void (Mixer::*)()> held = std::exchange(m_heldSignals, {});
    for (const auto changed : held)
        emit(this->*changed)();
}

// The field is assigned before the signal, so an observer reads the new value through the getter.
// An equal value returns early, which also ends loops in which an observer assigns the same value
// again.
template <class T> void Mixer::publish(T& field, T value, void (Mixer::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    if (m_batchDepth == 0) {
        emit(this->*changed)();
        return;
    }
    // Each signal is queued once, in the order of first change: modes, look, modes gives
    // modesChanged, then lookChanged. A field set to a new value and back within one batch still
    // signals.
    if (std::find(m_heldSignals.begin(), m_heldSignals.end(), changed) == m_heldSignals.end())
        m_heldSignals.push_back(changed);
}

void Mixer::setPermission(AudioPermission::Status permission)
{
    publish(m_permission, permission, &Mixer::permissionChanged);
}

// Outside a batch the observers run before save(), which therefore also stores whatever they
// changed in turn.
void Mixer::setModes(std::vector<Mode> modes)
{
    publish(m_modes, std::move(modes), &Mixer::modesChanged);
    save();
}

void Mixer::setCurrentModeID(std::string id)
{
    publish(m_currentModeID, std::move(id), &Mixer::currentModeIDChanged);
    save();
}

void Mixer::setDuckEnabled(bool enabled)
{
    publish(m_duckEnabled, enabled, &Mixer::duckEnabledChanged);
    save();
}

void Mixer::setExcluded(std::set<std::string> excluded)
{
    publish(m_excluded, std::move(excluded), &Mixer::excludedChanged);
    save();
}

void Mixer::setAllowBoost(bool allow)
{
    publish(m_allowBoost, allow, &Mixer::allowBoostChanged);
    save();
}

void Mixer::setLook(std::string look)
{
    publish(m_look, std::move(look), &Mixer::lookChanged);
    save();
}

// The draft is not part of save(), so an unfinished one does not outlive the process.
void Mixer::setDraft(std::optional<ModeDraft> draft)
{
    publish(m_draft, std::move(draft), &Mixer::draftChanged);
}

void Mixer::setRenamingModeID(std::optional<std::string> id)
{
    publish(m_renamingModeID, std::move(id), &Mixer::renamingModeIDChanged);
}

void Mixer::setLiveIcon(bool live)
{
    publish(m_liveIcon, live, &Mixer::liveIconChanged);
    save();
    // Has to follow the assignment, since tapWant() reads m_liveIcon to decide whether a playing
    // application is metered.
    meteringChanged();
}

void Mixer::setShareReports(bool share)
{
    publish(m_shareReports, share, &Mixer::shareReportsChanged);
    save();
    m_services.applyReporting();
}

// Switching off also clears a found update. The batch holds both signals until the end, so no
// observer sees checking off with an update still on offer.
void Mixer::setCheckUpdates(bool check)
{
    const Batch batch(*this);
    publish(m_checkUpdates, check, &Mixer::checkUpdatesChanged);
    save();
    m_services.setUpdatesEnabled(check);
    if (check)
        m_services.checkForUpdates();
    else
        setUpdate(std::nullopt);
}

void Mixer::setUpdate(std::optional<UpdateChecker::Info> update)
{
    publish(m_update, std::move(update), &Mixer::updateChanged);
}

// m_popoverOpen is set first because tapWant() meters playing applications while it is true. On
// opening, the running applications are listed before the rows, which are built from that listing.
// Closing leaves the rows as they were.
void Mixer::setPopoverOpen(bool open)
{
    const Batch batch(*this);
    m_popoverOpen = open;
    meteringChanged();
    if (open) {
        listRunningApplications();
        refreshRows();
    }
}

void Mixer::setSelfTestMeeting(std::optional<MeetingState> meeting)
{
    m_selfTestMeeting = std::move(meeting);
}

// This and the private setters below publish state found at run time, so they do not save.
void Mixer::setMeeting(MeetingState meeting)
{
    publish(m_meeting, std::move(meeting), &Mixer::meetingChanged);
}

void Mixer::setMeetingLabel(std::string label)
{
    publish(m_meetingLabel, std::move(label), &Mixer::meetingLabelChanged);
}

void Mixer::setIsDucking(bool ducking)
{
    publish(m_isDucking, ducking, &Mixer::isDuckingChanged);
}

void Mixer::setOutputName(std::string name)
{
    publish(m_outputName, std::move(name), &Mixer::outputNameChanged);
}

void Mixer::setSkippedMeeting(bool skipped)
{
    publish(m_skippedMeeting, skipped, &Mixer::skippedMeetingChanged);
}

void Mixer::setConnectedBrowsers(std::vector<std::string> names)
{
    publish(m_connectedBrowsers, std::move(names), &Mixer::connectedBrowsersChanged);
}

void Mixer::setSafariConnected(bool connected)
{
    publish(m_safariConnected, connected, &Mixer::safariConnectedChanged);
}

// The whole list is compared, so a refresh that yields equal rows does not disturb the views.
void Mixer::setRows(std::vector<MixerRow> rows)
{
    publish(m_rows, std::move(rows), &Mixer::rowsChanged);
}
