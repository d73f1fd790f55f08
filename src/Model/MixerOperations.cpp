/*
 * Carries out the user's changes to volumes, mutes, modes and the draft of a new mode, and
 * resolves the setting in force for an application, tab or window. Application changes go through
 * write, which stores them in a draft that has a base and otherwise in the current mode; tab and
 * window settings live in maps of their own, apart from the modes. The mode list is edited as a
 * copy and handed whole to setModes. Volume and mute changes hold a Batch while they store the
 * value and refresh the rows, which read it back through the same lookups.
 */
#include "Model/Mixer.h"

#include "Core/Defaults.h"
#include "Core/Rules.h"
#include "Core/Volume.h"
#include "platform/workspace/Workspace.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// Checked when a draft starts and again when it is saved, so a list that filled up in between does
// not grow past it.
constexpr std::size_t kMaxModes = 5;
constexpr qsizetype kMaxNameCharacters = 14;

// A name the user typed: spaces and tabs trimmed at both ends (line breaks stay), then cut to its
// first 14 user-perceived characters.
std::string modeName(const std::string& typed)
{
    const std::size_t first = typed.find_first_not_of(" \t");
    // A name of blanks alone comes out empty, which renameMode ignores and saveDraft replaces with
    // the automatic name.
    if (first == std::string::npos)
        return "";
    const std::size_t last = typed.find_last_not_of(" \t");
    const QString text = QString::fromStdString(typed.substr(first, last - first + 1));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // Positions count UTF-16 units, not characters: after fourteen emoji of two units each the
        // position is 28, and the cut keeps them whole.
        if (++count == kMaxNameCharacters)
            return text.left(graphemes.position()).toStdString();
    }
    return text.toStdString();
}

// The browser is part of the key, so equal window ids in two browsers keep separate settings:
// window 7 of "b" is "b#7".
std::string windowKey(const std::string& browser, std::int64_t window)
{
    return browser + "#" + std::to_string(window);
}

QIcon iconNamed(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    // A leading slash marks an image path; other names go to the icon theme, which gives a null
    // icon for a name it lacks.
    return text.startsWith('/') ? QIcon(text) : QIcon::fromTheme(text);
}

// The mode with the id, else the first mode; with no modes at all (only when the user deleted every
// mode of a list without "normal"), a mode without settings, so that everything plays unchanged.
const Mode& modeOrFirst(const std::vector<Mode>& modes, const std::string& id)
{
    // Static because a reference to it is returned. The other results refer into `modes` and hold
    // only until that list changes.
    static const Mode none { "normal", "Normal", std::nullopt, {}, std::nullopt };
    const auto found = std::find_if(modes.begin(), modes.end(), [&](const Mode& mode) { return mode.id == id; });
    if (found != modes.end())
        return *found;
    return modes.empty() ? none : modes.front();
}

} // namespace

// Returns a copy, which stays valid when the mode list is replaced, unlike the reference from
// activeMode.
Mode Mixer::currentMode() const
{
    return activeMode();
}

const Mode& Mixer::activeMode() const
{
    return modeOrFirst(m_modes, m_currentModeID);
}

const Mode& Mixer::normalMode() const
{
    return modeOrFirst(m_modes, "normal");
}

// Works in layers: the modes first, then the boost limit, then the draft. A draft without a base
// changes nothing yet.
AppSetting Mixer::setting(const std::string& bundleID) const
{
    AppSetting resolved = resolveSetting(bundleID, activeMode(), normalMode());
    // Only the returned value is capped: a stored 1.5 reads as 1.0 while boost is off, and the
    // mode keeps its 1.5.
    if (!m_allowBoost)
        resolved.volume = std::min(resolved.volume, 1.0);
    if (!m_draft || !m_draft->base)
        return resolved;
    if (const auto volume = m_draft->volumes.find(bundleID); volume != m_draft->volumes.end())
        resolved.volume = volume->second;
    // The order matters: an application in the call stays audible whatever the draft says, then
    // comes the draft's own mute, and last the base, where true means on and false means muted.
    if (m_meeting.apps.contains(bundleID))
        resolved.muted = false;
    else if (const auto muted = m_draft->muted.find(bundleID); muted != m_draft->muted.end())
        resolved.muted = muted->second;
    else
        resolved.muted = !*m_draft->base;
    return resolved;
}

AppSetting Mixer::tabSetting(std::int64_t tab) const
{
    const auto found = m_tabSettings.find(tab);
    return found == m_tabSettings.end() ? AppSetting {} : found->second;
}

AppSetting Mixer::windowSetting(const std::string& browser, std::int64_t window) const
{
    const auto found = m_windowSettings.find(windowKey(browser, window));
    return found == m_windowSettings.end() ? AppSetting {} : found->second;
}

// Splits the strips now in m_rows by mute alone; volumes play no part in the name.
std::string Mixer::draftAutoName() const
{
    std::vector<std::string> on;
    std::vector<std::string> off;
    for (const MixerRow& row : m_rows)
        (row.setting.muted ? off : on).push_back(row.name);
    return ModeDraft::automaticName(on, off, m_modes.size());
}

// Asks the cache, then the process of the scanned application, then the first running process with
// the same bundle identifier.
QIcon Mixer::icon(const std::string& bundleID)
{
    if (const auto cached = m_iconCache.find(bundleID); cached != m_iconCache.end())
        return cached->second;
    const auto& desktop = platform::workspace::shared();
    QIcon found;
    const auto app
        = std::find_if(m_apps.begin(), m_apps.end(), [&](const AudioApp& a) { return a.bundleID == bundleID; });
    if (app != m_apps.end()) {
        if (const auto running = desktop.runningApplication(app->pid); running && running->iconName)
            found = iconNamed(*running->iconName);
    }
    // The icon is also null here when the process named one that the theme does not have.
    if (found.isNull()) {
        // the desktop knows an application's icon only while one of its processes runs
        const auto running = desktop.runningApplications(bundleID);
        if (running.empty() || !running.front().iconName)
            return {};
        found = iconNamed(*running.front().iconName);
    }
    // nothing found is asked again next time
    if (found.isNull())
        return {};
    m_iconCache[bundleID] = found;
    return found;
}

// Returns false and leaves the modes alone when no mode has the id, so write can skip its refresh.
bool Mixer::editMode(const std::string& id, const std::function<void(Mode&)>& edit)
{
    std::vector<Mode> modes = m_modes;
    const auto found = std::find_if(modes.begin(), modes.end(), [&](const Mode& mode) { return mode.id == id; });
    if (found == modes.end())
        return false;
    edit(*found);
    setModes(std::move(modes));
    return true;
}

void Mixer::write(const std::string& bundleID, AppSetting appSetting)
{
    if (m_draft && m_draft->base) {
        ModeDraft draft = *m_draft;
        // Both values are recorded even if one changed, so from now on neither falls through to
        // the mode or the base.
        draft.muted[bundleID] = appSetting.muted;
        draft.volumes[bundleID] = appSetting.volume;
        setDraft(std::move(draft));
        refreshRows();
        return;
    }
    if (editMode(m_currentModeID, [&](Mode& mode) { mode.apps[bundleID] = appSetting; }))
        refreshRows();
}

void Mixer::setVolume(const std::string& bundleID, double volume)
{
    const Batch batch(*this);
    // Moving the volume also unmutes, since the setting is stored with muted false.
    write(bundleID, AppSetting { clampedVolume(volume, m_allowBoost ? 2.0 : 1.0), false });
}

void Mixer::toggleMute(const std::string& bundleID)
{
    const Batch batch(*this);
    // Starts from the resolved setting, so an application without an entry of its own gets one
    // with the volume it had in effect.
    AppSetting flipped = setting(bundleID);
    flipped.muted = !flipped.muted;
    write(bundleID, flipped);
}

void Mixer::muteAll()
{
    const Batch batch(*this);
    // write refreshes the rows, which can replace m_rows under the loop, so the loop runs over a
    // copy.
    const std::vector<MixerRow> rows = m_rows;
    for (const MixerRow& row : rows)
        write(row.id, AppSetting { row.setting.volume, true });
}

void Mixer::setTabVolume(std::int64_t tab, double volume)
{
    const Batch batch(*this);
    // Tabs and windows stop at 1.0 even when boost is allowed for applications.
    m_tabSettings[tab] = AppSetting { clampedVolume(volume, 1.0), false };
    refreshRows();
}

void Mixer::toggleTabMute(std::int64_t tab)
{
    const Batch batch(*this);
    AppSetting flipped = tabSetting(tab);
    flipped.muted = !flipped.muted;
    // The entry remains after unmuting, and tabRows keeps listing a silent tab as long as it has
    // one.
    m_tabSettings[tab] = flipped;
    refreshRows();
}

void Mixer::setWindowVolume(const std::string& browser, std::int64_t window, double volume)
{
    const Batch batch(*this);
    m_windowSettings[windowKey(browser, window)] = AppSetting { clampedVolume(volume, 1.0), false };
    refreshRows();
}

void Mixer::toggleWindowMute(const std::string& browser, std::int64_t window)
{
    const Batch batch(*this);
    AppSetting flipped = windowSetting(browser, window);
    flipped.muted = !flipped.muted;
    m_windowSettings[windowKey(browser, window)] = flipped;
    refreshRows();
}

void Mixer::selectMode(const std::string& id)
{
    const Batch batch(*this);
    setCurrentModeID(id);
    refreshRows();
}

// An empty level turns lowering off for the mode: the tick then aims for 1.0 during a call.
void Mixer::setDuckLevel(std::optional<double> level)
{
    editMode(m_currentModeID, [&](Mode& mode) { mode.duckLevel = level; });
}

void Mixer::deleteMode(const std::string& id)
{
    const Batch batch(*this);
    // The normal mode stays because setting resolves against it beside the active mode.
    if (id == "normal")
        return;
    std::vector<Mode> modes = m_modes;
    std::erase_if(modes, [&](const Mode& mode) { return mode.id == id; });
    setModes(std::move(modes));
    if (m_currentModeID == id)
        setCurrentModeID("normal");
}

void Mixer::startRename(const std::string& id)
{
    if (!m_draft)
        setRenamingModeID(id);
}

void Mixer::finishRename(const std::string& text)
{
    const Batch batch(*this);
    // An empty name keeps the old one, yet the renaming state ends below in either case.
    if (m_renamingModeID)
        renameMode(*m_renamingModeID, modeName(text));
    setRenamingModeID(std::nullopt);
}

void Mixer::renameMode(const std::string& id, const std::string& name)
{
    if (!name.empty())
        editMode(id, [&](Mode& mode) { mode.name = name; });
}

void Mixer::cancelRename()
{
    setRenamingModeID(std::nullopt);
}

// Works in two passes: each mode first loses its application entries, then the built-in modes
// other than "normal" return to their defaults. The user's own modes and "normal" keep their names
// and duck levels.
void Mixer::forgetSettings()
{
    const Batch batch(*this);
    for (std::size_t i = 0; i < m_modes.size(); ++i) {
        std::vector<Mode> modes = m_modes;
        modes[i].apps.clear();
        setModes(std::move(modes));
    }
    const std::vector<Mode> builtIn = Defaults::modes();
    std::vector<Mode> modes = m_modes;
    for (Mode& mode : modes) {
        if (mode.id == "normal")
            continue;
        const auto fresh = std::find_if(builtIn.begin(), builtIn.end(), [&](const Mode& b) { return b.id == mode.id; });
        if (fresh != builtIn.end())
            mode = *fresh;
    }
    setModes(std::move(modes));
    m_tabSettings.clear();
    refreshRows();
}

void Mixer::startDraft()
{
    if (m_modes.size() < kMaxModes)
        setDraft(ModeDraft {});
}

void Mixer::setDraftBase(bool base)
{
    const Batch batch(*this);
    // Choosing a base begins a new draft, so a name, volumes and mutes entered before it are
    // dropped.
    ModeDraft draft;
    draft.base = base;
    setDraft(std::move(draft));
    refreshRows();
}

void Mixer::setDraftName(std::string name)
{
    if (!m_draft)
        return;
    ModeDraft draft = *m_draft;
    draft.name = std::move(name);
    setDraft(std::move(draft));
}

void Mixer::saveDraft()
{
    const Batch batch(*this);
    if (!m_draft || !m_draft->base || m_modes.size() >= kMaxModes)
        return;
    const bool base = *m_draft->base;

    Mode mode;
    // The rows already show the draft's settings, so the new mode gets an explicit entry for each
    // strip, including those the user did not touch.
    for (const MixerRow& row : m_rows)
        mode.apps[row.id] = row.setting;
    const std::string typed = modeName(m_draft->name.value_or(""));
    // Built before the draft is cleared and the rows refreshed, because the automatic name reads
    // the mutes from the rows.
    mode.name = typed.empty() ? draftAutoName() : typed;
    mode.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    mode.duckLevel = activeMode().duckLevel;
    // Covers applications without a strip now: a base of true lets them play at 1.0, false mutes
    // them.
    mode.others = AppSetting { 1.0, !base };

    std::vector<Mode> modes = m_modes;
    modes.push_back(mode);
    setModes(std::move(modes));
    m_services.event("mode.added", { { "start", base ? "all-unmute" : "all-mute" } });
    // The draft must be gone before the refresh, or setting would still lay its values over the
    // new mode.
    setDraft(std::nullopt);
    setCurrentModeID(mode.id);
    refreshRows();
}

void Mixer::cancelDraft()
{
    const Batch batch(*this);
    setDraft(std::nullopt);
    refreshRows();
}

// While this is set the tick stops lowering; scan clears it once a change of the meeting state
// leaves no call.
void Mixer::skipMeeting()
{
    setSkippedMeeting(true);
}

void Mixer::requestPermission()
{
    // The answer may come after the Mixer has stopped, so the callback holds a handle and looks
    // the Mixer up again.
    AudioPermission::request([self = handle()](bool) {
        // the answer is not trusted; the status is read again
        if (Mixer* mixer = self.get())
            mixer->setPermission(AudioPermission::status());
    });
}

bool Mixer::selfTestIsPlaying(const std::string& bundleID) const
{
    const auto app
        = std::find_if(m_apps.begin(), m_apps.end(), [&](const AudioApp& a) { return a.bundleID == bundleID; });
    return app != m_apps.end() && app->isPlaying;
}

bool Mixer::selfTestHasTap(const std::string& bundleID) const
{
    return m_taps.find(bundleID) != nullptr;
}

void Mixer::selfTestResetLevels(const std::string& bundleID)
{
    const ProcessTap* tap = m_taps.find(bundleID);
    if (!tap)
        return;
    // the self test's own cells: the meters decay `peak` at every tick of the measuring window
    tap->shared().inPeak.store(0.0f);
    tap->shared().outPeak.store(0.0f);
}

std::optional<std::pair<float, float>> Mixer::selfTestLevels(const std::string& bundleID) const
{
    const ProcessTap* tap = m_taps.find(bundleID);
    // No tap gives an empty result, which keeps it apart from a tap that measured silence.
    if (!tap)
        return std::nullopt;
    return std::pair { tap->shared().inPeak.load(), tap->shared().outPeak.load() };
}

Mixer::SelfTestSnapshot Mixer::selfTestSnapshot() const
{
    return { m_modes, m_currentModeID, m_allowBoost, m_duckEnabled };
}
