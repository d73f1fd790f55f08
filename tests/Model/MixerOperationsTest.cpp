/*
 * Drives the Mixer's operations through its public calls and checks where they show: in its own
 * modes and draft, in the settings the peer applies, and in the stored defaults. Volume and mute
 * writes land in the current mode, or in the draft once the draft has a base; tab and window
 * settings go to the peer and are not stored. Several tests carry state from one step to the next,
 * so the order of their calls matters. Tests that check what survives a restart call relaunch()
 * and read the modes again.
 */
#include "Model/MixerFixture.h"

#include "Core/Defaults.h"

#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>

namespace modeltest {
namespace {

class MixerOperationsTest : public MixerFixture {
protected:
    // Returns a copy, so the result stays valid when a later call replaces the mode list. An
    // unknown id gives an empty optional, which the deletion checks rely on.
    std::optional<Mode> mode(const std::string& id) const
    {
        for (const Mode& candidate : m_mixer->modes()) {
            if (candidate.id == id)
                return candidate;
        }
        return std::nullopt;
    }
    // Appends to the existing modes, with ids user0, user1 and so on, so one added mode makes four
    // beside the three built-in ones.
    void addModes(int count)
    {
        std::vector<Mode> modes = mixer().modes();
        for (int i = 0; i < count; ++i)
            modes.push_back(Mode { "user" + std::to_string(i), "User", 0.3, {}, std::nullopt });
        mixer().setModes(modes);
    }
};

TEST_F(MixerOperationsTest, VolumesAreClampedAndAMoveUnmutes)
{
    struct Case {
        double volume;
        bool boost;
        double stored;
    };
    // The upper limit is 1.0 without boost and 2.0 with it: 1.5 is stored as 1.0 or as 1.5, and
    // 2.5 as 2.0. NaN is stored as 0.0.
    const Case cases[] = {
        { 1.5, false, 1.0 },
        { 1.5, true, 1.5 },
        { 2.5, true, 2.0 },
        { -0.2, false, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), true, 0.0 },
        { 0.35, false, 0.35 },
    };
    for (const Case& c : cases) {
        mixer().setAllowBoost(c.boost);
        // Each round starts unmuted, so the toggle mutes the application, and the expected false
        // shows that the volume move lifted the mute.
        mixer().toggleMute(kMusic);
        mixer().setVolume(kMusic, c.volume);
        EXPECT_EQ(mixer().currentMode().apps.at(kMusic), (AppSetting { c.stored, false })) << c.volume;
    }
    mixer().toggleMute(kMusic);
    EXPECT_EQ(mixer().currentMode().apps.at(kMusic), (AppSetting { 0.35, true }));

    // a boosted volume stored in the mode reads capped while boost is off
    mixer().setAllowBoost(true);
    mixer().setVolume(kMusic, 1.5);
    mixer().setAllowBoost(false);
    EXPECT_EQ(peer().setting(kMusic).volume, 1.0);
    EXPECT_EQ(mixer().currentMode().apps.at(kMusic).volume, 1.5);
}

TEST_F(MixerOperationsTest, TabAndWindowSettingsAreClampedAndNeverSaved)
{
    // Any assignment saves the settings, so this puts a real value under "modes"; without it the
    // final comparison would set one missing value against another.
    mixer().setLook("auto");
    const auto stored = defaults().object("modes");
    // Boost is off, so 1.3 is cut to 1.0, while NaN and -1 become 0.0. A toggle on an untouched
    // tab or window starts from 1.0 unmuted and gives 1.0 muted.
    mixer().setTabVolume(7, 1.3);
    mixer().setTabVolume(8, std::numeric_limits<double>::quiet_NaN());
    mixer().toggleTabMute(9);
    mixer().setWindowVolume("com.google.Chrome", 4, -1);
    mixer().toggleWindowMute("com.google.Chrome", 5);
    EXPECT_EQ(peer().tabSettings(),
        (std::map<std::int64_t, AppSetting> { { 7, { 1.0, false } }, { 8, { 0.0, false } }, { 9, { 1.0, true } } }));
    EXPECT_EQ(peer().windowSettings(),
        (std::map<std::string, AppSetting> {
            { "com.google.Chrome#4", { 0.0, false } }, { "com.google.Chrome#5", { 1.0, true } } }));
    EXPECT_EQ(defaults().object("modes"), stored);
}

TEST_F(MixerOperationsTest, ModesAreSelectedDeletedAndGivenCallLevels)
{
    // An unknown id is stored as the choice, yet currentMode() falls back to normal. The writes
    // below are then dropped instead of changing normal.
    mixer().selectMode("nonexistent");
    EXPECT_EQ(defaults().stringValue("currentMode"), "nonexistent");
    EXPECT_EQ(mixer().currentMode().id, "normal");
    // writes need a current mode that exists
    mixer().setVolume(kMusic, 0.5);
    mixer().setDuckLevel(0.1);
    EXPECT_EQ(mixer().modes(), Defaults::modes());

    mixer().selectMode("focus");
    mixer().setDuckLevel(std::nullopt);
    EXPECT_FALSE(mode("focus")->duckLevel);
    // The normal mode cannot be deleted, and deleting the current mode focus selects it. Removing
    // focus and movie therefore leaves one mode.
    mixer().deleteMode("normal");
    EXPECT_TRUE(mode("normal"));
    mixer().deleteMode("focus");
    EXPECT_FALSE(mode("focus"));
    EXPECT_EQ(mixer().currentModeID(), "normal");
    mixer().deleteMode("movie");
    EXPECT_EQ(mixer().modes().size(), 1u);

    relaunch();
    EXPECT_EQ(mixer().modes().size(), 1u);
    EXPECT_EQ(mixer().currentModeID(), "normal");
}

TEST_F(MixerOperationsTest, RenamingTrimsAndCutsToFourteenCharacters)
{
    struct Case {
        std::string typed;
        std::string name;
    };
    // Spaces and tabs are trimmed before the cut to 14, so the Korean name keeps the space that
    // ends up as its 14th character. Newlines are not trimmed. In the fourth case the flag and the
    // accented e take two places, which leaves twelve for x.
    const Case cases[] = {
        { " \tWork\t ", "Work" },
        { "A name that is far too long", "A name that is" },
        { "집중할 시간입니다 오늘은 정말로요", "집중할 시간입니다 오늘은 " },
        // flags and combined letters count as one character each
        { "\U0001F1F0\U0001F1F7e\u0301xxxxxxxxxxxxxxx", "\U0001F1F0\U0001F1F7e\u0301xxxxxxxxxxxx" },
        { "\nLine\n", "\nLine\n" },
    };
    for (const Case& c : cases) {
        mixer().startRename("focus");
        mixer().finishRename(c.typed);
        EXPECT_EQ(mode("focus")->name, c.name) << c.typed;
        EXPECT_FALSE(mixer().renamingModeID());
    }
    // A name that is blank after trimming leaves the previous name in place, here the one from the
    // last case.
    mixer().startRename("focus");
    mixer().finishRename("   ");
    EXPECT_EQ(mode("focus")->name, "\nLine\n");
    mixer().renameMode("missing", "X");
    EXPECT_EQ(mixer().modes().size(), 3u);

    mixer().startDraft();
    mixer().startRename("movie");
    EXPECT_FALSE(mixer().renamingModeID());
}

TEST_F(MixerOperationsTest, ADraftChangesOnlyItselfUntilSaved)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addApp(1002, kZoom, "Zoom", { 12 }, true, true);
    addIdleApp(1003, kSlack, "Slack");
    start();
    const std::vector<Mode> before = mixer().modes();

    mixer().startDraft();
    // without a base, writes still go to the mode
    ASSERT_TRUE(mixer().draft());
    // With false as its base the draft starts with Spotify and Slack muted but Zoom audible. From
    // here volume and mute writes change the draft, and the peer follows it while the modes stay
    // as they were.
    mixer().setDraftBase(false);
    EXPECT_TRUE(peer().setting(kMusic).muted);
    EXPECT_TRUE(peer().setting(kSlack).muted);
    EXPECT_FALSE(peer().setting(kZoom).muted);
    mixer().setVolume(kMusic, 0.6);
    mixer().toggleMute(kSlack);
    EXPECT_EQ(peer().setting(kMusic), (AppSetting { 0.6, false }));
    EXPECT_EQ(peer().setting(kSlack), (AppSetting { 1.0, false }));
    EXPECT_EQ(mixer().modes(), before);

    // Cancelling drops the draft's writes, so the peer returns to the current mode, where Spotify
    // is at 1.0 and unmuted.
    mixer().cancelDraft();
    EXPECT_FALSE(mixer().draft());
    EXPECT_EQ(peer().setting(kMusic), (AppSetting { 1.0, false }));
    EXPECT_EQ(mixer().modes(), before);
}

// What an observer of each change signal reads while it is told: the whole operation has happened.
TEST_F(MixerOperationsTest, ObserversAreToldOnceTheOperationIsComplete)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addIdleApp(1003, kSlack, "Slack");
    start();
    const auto musicMuted = [this] {
        for (const MixerRow& row : mixer().rows())
            if (row.id == kMusic)
                return row.setting.muted;
        return false;
    };
    // The complete function is evaluated inside the signal's handler, so it sees the Mixer's state
    // at the moment of the notification and not after the operation has returned.
    struct Case {
        const char* name;
        std::function<void()> operation;
        void (Mixer::*signal)();
        std::function<bool()> complete;
    };
    // The cases run in order on one Mixer and build on each other: the base mutes Spotify, the
    // next write unmutes it, and cancelling removes the draft before the last two cases change the
    // modes.
    const Case cases[] = {
        { "draft base", [this] { mixer().setDraftBase(false); }, &Mixer::draftChanged, musicMuted },
        { "draft write", [this] { mixer().toggleMute(kMusic); }, &Mixer::draftChanged, [&] { return !musicMuted(); } },
        { "draft cancelled", [this] { mixer().cancelDraft(); }, &Mixer::draftChanged, [&] { return !musicMuted(); } },
        { "mode deleted",
            [this] {
                mixer().selectMode("focus");
                mixer().deleteMode("focus");
            },
            &Mixer::modesChanged, [this] { return mixer().currentModeID() == "normal"; } },
        { "draft saved",
            [this] {
                mixer().startDraft();
                mixer().setDraftBase(false);
                mixer().saveDraft();
            },
            &Mixer::modesChanged,
            [this] { return mixer().currentModeID() == mixer().modes().back().id && !mixer().draft(); } },
    };
    mixer().startDraft();
    for (const Case& c : cases) {
        std::vector<bool> seen;
        // A connection without a receiver object calls the lambda directly during the emit. The
        // lambda holds seen by reference, so it is disconnected before that vector goes out of
        // scope.
        const auto connection = QObject::connect(&mixer(), c.signal, [&] { seen.push_back(c.complete()); });
        c.operation();
        QObject::disconnect(connection);
        // Without this check a signal that was not sent would pass, because the loop below would
        // have nothing to test.
        EXPECT_FALSE(seen.empty()) << c.name;
        for (const bool complete : seen)
            EXPECT_TRUE(complete) << c.name;
    }

    // one operation, one signal, however many settings it writes
    QSignalSpy modes(&mixer(), &Mixer::modesChanged);
    QSignalSpy rows(&mixer(), &Mixer::rowsChanged);
    // Leaves the muted mode just saved, so that muteAll() has real changes to make. Clearing the
    // spies discards the signals from the switch.
    mixer().selectMode("normal");
    modes.clear();
    rows.clear();
    mixer().muteAll();
    EXPECT_EQ(modes.count(), 1);
    EXPECT_EQ(rows.count(), 1);
}

TEST_F(MixerOperationsTest, TheDraftNameIsSetOnItsOwn)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    start();
    mixer().setDraftName("ignored");
    EXPECT_FALSE(mixer().draft());

    mixer().startDraft();
    mixer().setDraftBase(true);
    QSignalSpy draft(&mixer(), &Mixer::draftChanged);
    QSignalSpy rows(&mixer(), &Mixer::rowsChanged);
    // A name affects no row, so draftChanged is sent once and rowsChanged not at all.
    mixer().setDraftName("Eve");
    EXPECT_EQ(mixer().draft()->name, "Eve");
    EXPECT_EQ(mixer().draft()->base, true);
    EXPECT_EQ(draft.count(), 1);
    EXPECT_EQ(rows.count(), 0);
    // an emptied field stays empty and saving then names the mode itself
    mixer().setDraftName("");
    EXPECT_EQ(mixer().draft()->name, "");
    mixer().saveDraft();
    EXPECT_EQ(mixer().modes().back().name, mixer().draftAutoName());
}

TEST_F(MixerOperationsTest, TheCurrentModeOutlivesAChangeOfTheModes)
{
    mixer().selectMode("focus");
    // The reference is held across setModes(), which drops focus from the list. It must still read
    // Focus afterwards, so it cannot refer to storage that the new list replaces.
    const Mode& current = mixer().currentMode();
    mixer().setModes({ Mode { "normal", "Normal", std::nullopt, {}, std::nullopt } });
    EXPECT_EQ(current.name, "Focus");
    EXPECT_EQ(mixer().currentMode().name, "Normal");
}

TEST_F(MixerOperationsTest, ASavedDraftBecomesTheCurrentMode)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addIdleApp(1003, kSlack, "Slack");
    addIdleApp(1004, kMail, "Mail");
    start();
    mixer().startDraft();
    mixer().setDraftBase(false);
    // The base mutes the three applications and this toggle frees Spotify, which gives the
    // automatic name Only Spotify. The blank name set next counts as no name, so saving uses the
    // automatic one.
    mixer().toggleMute(kMusic);
    ModeDraft named = *mixer().draft();
    named.name = "   ";
    mixer().setDraft(named);
    EXPECT_EQ(mixer().draftAutoName(), "Only Spotify");
    mixer().saveDraft();

    ASSERT_EQ(mixer().modes().size(), 4u);
    const Mode& added = mixer().modes().back();
    EXPECT_EQ(added.name, "Only Spotify");
    EXPECT_EQ(added.id.size(), 36u);
    EXPECT_EQ(mixer().currentModeID(), added.id);
    EXPECT_EQ(added.duckLevel, 0.3);
    EXPECT_EQ(added.others, (AppSetting { 1.0, true }));
    // The idle applications are written into the mode too, not just the one that has audio.
    EXPECT_EQ(added.apps,
        (std::map<std::string, AppSetting> {
            { kMusic, { 1.0, false } }, { kSlack, { 1.0, true } }, { kMail, { 1.0, true } } }));
    EXPECT_FALSE(mixer().draft());
    ASSERT_EQ(m_services->events.size(), 1u);
    EXPECT_EQ(m_services->events[0],
        (std::pair<std::string, MixerServices::Parameters> { "mode.added", { { "start", "all-mute" } } }));
    relaunch();
    EXPECT_EQ(mixer().modes().back().name, "Only Spotify");
}

TEST_F(MixerOperationsTest, AFifthModeIsTheLast)
{
    // Three built-in modes and this one make four, so the saved draft is the fifth. Its
    // 20-character name is cut to 14, as in a rename.
    addModes(1);
    mixer().startDraft();
    mixer().setDraftBase(true);
    ModeDraft named = *mixer().draft();
    named.name = "Twenty characters!!!";
    mixer().setDraft(named);
    mixer().saveDraft();
    ASSERT_EQ(mixer().modes().size(), 5u);
    EXPECT_EQ(mixer().modes().back().name, "Twenty charact");
    EXPECT_EQ(m_services->events.back().second.at("start"), "all-unmute");

    // At five modes startDraft() opens nothing, while setDraftBase() still opens a draft. Saving
    // then adds no sixth mode and leaves that draft open.
    mixer().startDraft();
    EXPECT_FALSE(mixer().draft());
    mixer().setDraftBase(true);
    mixer().saveDraft();
    EXPECT_EQ(mixer().modes().size(), 5u);
    EXPECT_TRUE(mixer().draft());
}

TEST_F(MixerOperationsTest, ForgettingResetsBuiltInModesAndTabsOnly)
{
    std::vector<Mode> modes = mixer().modes();
    modes[0].name = "Mine";
    modes[0].duckLevel = 0.5;
    modes[0].apps[kMusic] = { 0.2, false };
    modes[1].apps[kMusic] = { 0.1, true };
    modes[1].name = "Deep";
    modes.push_back(Mode { "user", "User", 0.3, { { kMusic, { 0.3, false } } }, AppSetting { 1.0, true } });
    mixer().setModes(modes);
    mixer().selectMode("user");
    mixer().setTabVolume(1, 0.5);
    mixer().setWindowVolume("com.google.Chrome", 2, 0.5);

    // Forgetting clears the application settings in each mode. Normal keeps its name and duck
    // level, focus returns to its built-in form including the name, and the user's mode keeps
    // everything else. Tab settings go, but window settings and the selected mode stay.
    mixer().forgetSettings();
    EXPECT_EQ(*mode("normal"), (Mode { "normal", "Mine", 0.5, {}, std::nullopt }));
    EXPECT_EQ(*mode("focus"), Defaults::modes()[1]);
    EXPECT_EQ(*mode("movie"), Defaults::modes()[2]);
    EXPECT_EQ(*mode("user"), (Mode { "user", "User", 0.3, {}, AppSetting { 1.0, true } }));
    EXPECT_TRUE(peer().tabSettings().empty());
    EXPECT_EQ(peer().windowSettings().size(), 1u);
    EXPECT_EQ(mixer().currentModeID(), "user");
}

TEST_F(MixerOperationsTest, MuteAllMutesEveryRowAtItsVolume)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addIdleApp(1003, kSlack, "Slack");
    mixer().setVolume(kMusic, 0.4);
    start();
    // Muting keeps the volume, so 0.4 is still there for a later unmute. Slack has no entry yet
    // and gets one at 1.0.
    mixer().muteAll();
    EXPECT_EQ(mixer().currentMode().apps.at(kMusic), (AppSetting { 0.4, true }));
    EXPECT_EQ(mixer().currentMode().apps.at(kSlack), (AppSetting { 1.0, true }));
}

TEST_F(MixerOperationsTest, PermissionIsReadAgainAfterTheRequest)
{
    // Set before the first mixer() call, which creates the Mixer that reads and keeps the status.
    // The checks below expect 1 to read as denied, 0 as granted and 2 as unknown.
    permissionFramework().setPreflightResult(1);
    ASSERT_EQ(mixer().permission(), AudioPermission::Status::denied);
    // The answer is a refusal while the status behind it turns to granted. The two disagree, so
    // the test can tell which one the Mixer uses.
    permissionFramework().setRequestAnswer(false);
    permissionFramework().setPreflightResult(0);
    mixer().requestPermission();
    // the answer comes later, on the main queue, and only the status read then counts
    EXPECT_EQ(mixer().permission(), AudioPermission::Status::denied);
    EXPECT_TRUE(runUntil([&] { return mixer().permission() == AudioPermission::Status::granted; }));

    // Without the request function there is no answer to wait for, so the status is read again
    // before requestPermission() returns.
    permissionFramework().removeSymbol("TCCAccessRequest");
    permissionFramework().setPreflightResult(2);
    mixer().requestPermission();
    EXPECT_EQ(mixer().permission(), AudioPermission::Status::unknown);
}

TEST_F(MixerOperationsTest, SelfTestReadOutsReachTheTap)
{
    addApp(1001, kMusic, "Spotify", { 11 });
    mixer().setLiveIcon(false);
    mixer().setVolume(kMusic, 0.5);
    start();
    EXPECT_TRUE(mixer().selfTestIsPlaying(kMusic));
    EXPECT_FALSE(mixer().selfTestIsPlaying(kZoom));
    EXPECT_FALSE(mixer().selfTestLevels(kMusic));
    // The tap is made at a tick, so there are no levels to read before this one.
    tick();
    ASSERT_TRUE(mixer().selfTestHasTap(kMusic));
    // Two interleaved channels of 64 frames at 0.5. With the volume at 0.5 the output peak is 0.5
    // * 0.5 = 0.25, which gives the pair of input and output levels expected below.
    std::vector<float> heard(2 * 64, 0.5f);
    std::vector<float> played(heard.size());
    namespace ca = platform::coreaudio;
    ca::AudioBuffer inBuffer { 2, static_cast<ca::UInt32>(heard.size() * sizeof(float)), heard.data() };
    ca::AudioBuffer outBuffer { 2, static_cast<ca::UInt32>(played.size() * sizeof(float)), played.data() };
    ca::AudioBufferList output { 1, &outBuffer };
    m_backend->runIOCycle(peer().tap(kMusic)->aggregateID(), { 1, &inBuffer }, output);
    EXPECT_EQ(mixer().selfTestLevels(kMusic), (std::pair { 0.5f, 0.25f }));
    // the meters decay their own cell at every tick, never the self test's reading
    mixer().setLiveIcon(true);
    tick(3);
    EXPECT_LT(peer().peak(kMusic), 0.25f);
    EXPECT_EQ(mixer().selfTestLevels(kMusic), (std::pair { 0.5f, 0.25f }));
    mixer().selfTestResetLevels(kMusic);
    EXPECT_EQ(mixer().selfTestLevels(kMusic), (std::pair { 0.0f, 0.0f }));

    const Mixer::SelfTestSnapshot snapshot = mixer().selfTestSnapshot();
    EXPECT_EQ(snapshot.modes, mixer().modes());
    EXPECT_EQ(snapshot.current, "normal");
    EXPECT_FALSE(snapshot.boost);
    EXPECT_TRUE(snapshot.duck);
}

TEST_F(MixerOperationsTest, IconsComeFromTheDesktopAndAreKept)
{
    testsupport::TempDir icons;
    const std::string file = (icons / "spotify.png").string();
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString(file)));
    auto app = platform::workspace::regularApplication(1001, kMusic, "Spotify");
    app.iconName = file;
    m_workspace->add(app);
    EXPECT_TRUE(mixer().icon(kZoom).isNull());

    const QIcon first = mixer().icon(kMusic);
    EXPECT_FALSE(first.isNull());
    // With the application gone from the workspace its icon can no longer be looked up there; an
    // equal cache key shows that the first icon was kept.
    m_workspace->clear();
    EXPECT_EQ(mixer().icon(kMusic).cacheKey(), first.cacheKey());
}

} // namespace
} // namespace modeltest
