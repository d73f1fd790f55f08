/*
 * Checks what the Mixer loads from the stored defaults, when it saves, and when the settings file
 * is really rewritten. Data passes through two layers: the Mixer hands its values to UserDefaults,
 * with the modes encoded as JSON in a data value, and UserDefaults writes the plist file a little
 * later or when it is destroyed. Tests set values before the first mixer() call or before
 * relaunch(), because the Mixer reads them when it is created. The helpers read the store and the
 * file directly, so that a mistake in loading cannot hide one in saving.
 */
#include "Model/MixerFixture.h"

#include "Core/Defaults.h"
#include "Core/ModeCoding.h"

#include "platform/log/Log.h"
#include "platform/plist/XmlCodec.h"
#include "support/CapturingSink.h"
#include "support/NoFileAccessOverride.h"

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace plist = platform::plist;

namespace modeltest {
namespace {

// A plist string is rejected for the modes even if its JSON is valid, so test JSON is wrapped as
// data.
plist::Data bytes(const std::string& text)
{
    return plist::Data(text.begin(), text.end());
}

// Reads straight from the store, past the Mixer. A missing value and one that does not decode both
// give an empty list, so callers compare with the modes they expect to find.
std::vector<Mode> storedModes(platform::defaults::UserDefaults& defaults)
{
    const auto data = defaults.dataValue("modes");
    if (!data)
        return {};
    return decodeModes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()))
        .value_or(std::vector<Mode> {});
}

class MixerPersistenceTest : public MixerFixture { };

TEST_F(MixerPersistenceTest, StartsFromTheBuiltInSettingsWhenNothingIsStored)
{
    EXPECT_EQ(mixer().modes(), Defaults::modes());
    EXPECT_EQ(mixer().currentModeID(), "normal");
    EXPECT_TRUE(mixer().duckEnabled());
    EXPECT_FALSE(mixer().allowBoost());
    EXPECT_EQ(mixer().look(), "auto");
    EXPECT_TRUE(mixer().liveIcon());
    EXPECT_TRUE(mixer().shareReports());
    EXPECT_TRUE(mixer().checkUpdates());
    EXPECT_EQ(mixer().excluded(), Defaults::notMeetingApps());
    EXPECT_EQ(mixer().permission(), AudioPermission::Status::granted);
    EXPECT_TRUE(peer().lastPlayed().empty());
    // loading writes nothing
    EXPECT_FALSE(defaults().object("modes"));
}

TEST_F(MixerPersistenceTest, UnreadableModesFallBackToTheBuiltInModes)
{
    // An empty array is treated like unreadable text, since it would leave no mode to select. The
    // last case differs from a loadable value in its type: it is a string rather than data.
    const std::pair<const char*, plist::Value> cases[] = {
        { "empty array", bytes("[]") },
        { "not JSON", bytes("modes?") },
        { "a mode without apps", bytes(R"([{"id":"normal","name":"Normal"}])") },
        { "a string instead of data", plist::Value(R"([{"id":"x","name":"X","apps":{}}])") },
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        defaults().set("modes", value);
        relaunch();
        EXPECT_EQ(mixer().modes(), Defaults::modes());
        // the stored value stays until the next save
        EXPECT_EQ(defaults().object("modes"), value);
    }
}

TEST_F(MixerPersistenceTest, OldBuiltInNamesAreShownInEnglishAndStoredSoWithTheNextSave)
{
    // The two adjacent raw strings form one JSON array. Old names of built-in modes are replaced
    // in memory, while the store keeps the old text until a save.
    defaults().set("modes",
        bytes(R"([{"id":"normal","name":"보통","apps":{}},{"id":"focus","name":"집중","apps":{}},)"
              R"({"id":"movie","name":"영화","apps":{}},{"id":"w","name":"Work","apps":{}}])"));
    ASSERT_EQ(mixer().modes().size(), 4u);
    EXPECT_EQ(mixer().modes()[0].name, "Normal");
    EXPECT_EQ(mixer().modes()[1].name, "Focus");
    EXPECT_EQ(mixer().modes()[2].name, "Movie");
    EXPECT_EQ(mixer().modes()[3].name, "Work");
    EXPECT_EQ(storedModes(defaults())[1].name, "집중");

    // Any setter saves every setting, so changing the look also stores the new mode names.
    mixer().setLook("black");
    EXPECT_EQ(storedModes(defaults())[1].name, "Focus");
}

TEST_F(MixerPersistenceTest, ValuesOfTheWrongTypeCountAsMissing)
{
    // Numbers do not stand in for booleans, not even 0, and one element that is not a string
    // discards the whole excluded list.
    defaults().set("duckEnabled", "no");
    defaults().set("liveIcon", 0);
    defaults().set("shareReports", "false");
    defaults().set("checkUpdates", 0.0);
    defaults().set("currentMode", true);
    defaults().set("look", 3);
    defaults().set("excluded", plist::Array { "a", 1 });
    EXPECT_TRUE(mixer().duckEnabled());
    EXPECT_TRUE(mixer().liveIcon());
    EXPECT_TRUE(mixer().shareReports());
    EXPECT_TRUE(mixer().checkUpdates());
    EXPECT_EQ(mixer().currentModeID(), "normal");
    EXPECT_EQ(mixer().look(), "auto");
    EXPECT_EQ(mixer().excluded(), Defaults::notMeetingApps());
}

TEST_F(MixerPersistenceTest, LoadsStoredValuesButNeverBoost)
{
    defaults().set("currentMode", "focus");
    defaults().set("duckEnabled", false);
    // A stored boost is ignored at load, and the next save replaces it with false, even when that
    // save assigns an equal look.
    defaults().set("allowBoost", true);
    defaults().set("look", "silver");
    defaults().set("liveIcon", false);
    defaults().set("excluded", plist::Array {});
    EXPECT_EQ(mixer().currentModeID(), "focus");
    EXPECT_FALSE(mixer().duckEnabled());
    EXPECT_FALSE(mixer().allowBoost());
    EXPECT_EQ(mixer().look(), "silver");
    EXPECT_FALSE(mixer().liveIcon());
    // an empty stored list is the user's choice, not a missing one
    EXPECT_TRUE(mixer().excluded().empty());

    mixer().setLook("silver");
    EXPECT_EQ(defaults().boolValue("allowBoost"), false);
}

TEST_F(MixerPersistenceTest, LastPlayedIsAllNumbersOrNothing)
{
    defaults().set("lastPlayed", plist::Dictionary { { "a", 700000000.5 }, { "b", 700000001 } });
    ASSERT_EQ(peer().lastPlayed().size(), 2u);
    EXPECT_DOUBLE_EQ(platform::dispatch::secondsSinceReferenceDate(peer().lastPlayed().at("a")), 700000000.5);
    EXPECT_DOUBLE_EQ(platform::dispatch::secondsSinceReferenceDate(peer().lastPlayed().at("b")), 700000001);

    // Integers and reals may be mixed, as above, but one value that is no number discards the
    // whole dictionary, including the good entry "a".
    defaults().set("lastPlayed", plist::Dictionary { { "a", 700000000.5 }, { "b", "yesterday" } });
    relaunch();
    EXPECT_TRUE(peer().lastPlayed().empty());
}

// The modes of a settings file that a damaged or hostile program could have left: one mode of
// `count` applications.
std::vector<Mode> manyApplications(int count)
{
    // Volumes run from 0.0 to 1.98 in steps of 0.02, and every third application is muted: for i =
    // 75 the volume is 1.5 and muted is true. The variety makes a lost or swapped entry show up.
    Mode mode { "normal", "Normal", 0.3, {}, std::nullopt };
    for (int i = 0; i < count; ++i)
        mode.apps.emplace("org.example.app" + std::to_string(i), AppSetting { (i % 100) / 50.0, i % 3 == 0 });
    return { mode };
}

plist::Value encoded(const std::vector<Mode>& modes)
{
    return bytes(encodeModes(modes).value());
}

// Reads in binary so that byte-for-byte comparisons hold. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::map<std::string, double> secondsOf(const std::map<std::string, platform::dispatch::Clock::Wall>& times)
{
    std::map<std::string, double> seconds;
    for (const auto& [bundleID, time] : times)
        seconds.emplace(bundleID, platform::dispatch::secondsSinceReferenceDate(time));
    return seconds;
}

// The values field is what the file holds; modes and lastPlayed are what the Mixer should end up
// with. The readable flag also decides the expected log count, the result of synchronize() and
// whether the file may change.
struct StoredFile {
    const char* name;
    plist::Dictionary values;
    bool readable;
    std::vector<Mode> modes;
    std::map<std::string, double> lastPlayed;
};

TEST_F(MixerPersistenceTest, StoredFilesLoadAsFarAsTheyCanBeTrusted)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Differs from the built-in modes, so finding the built-in ones after the load shows that the
    // unreadable file was not used.
    const std::vector<Mode> halfVolume { { "normal", "Normal", 0.3, { { kMusic, { 0.5, false } } }, std::nullopt } };
    // In the last case a number that is no usable date is dropped alone, unlike a value of the
    // wrong type: of the six entries, the one at 7e8 survives.
    const StoredFile cases[] = {
        { "a file its permissions keep from being read",
            { { "modes", encoded(halfVolume) }, { "lastPlayed", plist::Dictionary { { kMusic, 7e8 } } } }, false,
            Defaults::modes(), {} },
        { "5,000 applications in a mode", { { "modes", encoded(manyApplications(5000)) } }, true,
            manyApplications(5000), {} },
        { "last-played times that are no date",
            { { "lastPlayed",
                plist::Dictionary { { "a", inf }, { "b", -inf }, { "c", std::numeric_limits<double>::quiet_NaN() },
                    { "d", 1e300 }, { "e", -1e300 }, { kVlc, 7e8 } } } },
            true, Defaults::modes(), { { kVlc, 7e8 } } },
    };
    for (const StoredFile& stored : cases) {
        SCOPED_TRACE(stored.name);
        // Destroying the defaults can still write pending changes, so the Mixer and then the
        // defaults go before the directory is emptied.
        m_mixer.reset();
        m_defaults.reset();
        std::filesystem::remove_all(m_dir.path());
        std::filesystem::create_directories(m_dir.path());
        const auto file = m_dir / "com.dorrin.varnick.plist";
        {
            // The temporary stream is closed at the end of this statement, so the whole text is in
            // the file before fileText() reads it.
            std::ofstream(file, std::ios::binary) << platform::plist::writeXml(stored.values).value();
        }
        const std::string before = fileText(file);
        if (!stored.readable)
            std::filesystem::permissions(file, std::filesystem::perms::none);

        const platform::log::CapturingSink log;
        {
            // A process with root's privileges ignores permission bits, so the load runs under
            // this guard, and the assertion stops the test if the guard did not take effect.
            const testsupport::NoFileAccessOverride asTheUser;
            ASSERT_TRUE(asTheUser.active());
            m_defaults = std::make_unique<platform::defaults::UserDefaults>("com.dorrin.varnick", m_dir.path());
        }
        EXPECT_EQ(log.lines().size(), stored.readable ? 0u : 1u);
        EXPECT_EQ(mixer().modes(), stored.modes);
        EXPECT_EQ(secondsOf(peer().lastPlayed()), stored.lastPlayed);

        // the start stores the last-played times, a choice saves every setting, the quit writes them
        start();
        mixer().setLook("black");
        m_mixer.reset();
        // For the unreadable file synchronize() reports failure and leaves the bytes alone, so
        // settings that could not be read are not replaced by built-in ones.
        EXPECT_EQ(defaults().synchronize(), stored.readable);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        // Writing must leave no temporary or backup file beside the settings.
        EXPECT_EQ(names, std::vector<std::string> { "com.dorrin.varnick.plist" });
        if (!stored.readable) {
            EXPECT_EQ(fileText(file), before);
            continue;
        }
        const auto written = platform::plist::parseXml(fileText(file)).value().dictionaryValue().value();
        const auto times = written.at("lastPlayed").dictionaryValue().value();
        std::map<std::string, double> writtenTimes;
        for (const auto& [bundleID, value] : times)
            writtenTimes.emplace(bundleID, value.realValue().value());
        // The rejected times are gone from the file as well, because the start stored the filtered
        // set.
        EXPECT_EQ(writtenTimes, stored.lastPlayed);
        const auto data = written.at("modes").dataValue().value();
        EXPECT_EQ(decodeModes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())), stored.modes);
    }
}

// While anything plays the scan hands the last-played times to the settings every ten seconds.
TEST_F(MixerPersistenceTest, PlaybackWritesTheFileAtMostOnceAMinuteAndTheQuitWritesTheLatest)
{
    // A write puts a new file in place, so a changed inode number means that one happened. 0
    // stands for a file that does not exist yet.
    const auto inode = [&] {
        struct stat info { };
        return ::stat(defaults().path().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    // a normal write comes a quarter of a second after its change; this waits well past that
    const auto writesDuring = [&](int ticks) {
        // Each slice of 200 ticks is ten seconds of Mixer time, followed by a real pause for the
        // writer. A slice counts as one write at most, and the argument should be a multiple of
        // 200, since 250 would run 400 ticks.
        int writes = 0;
        for (int done = 0; done < ticks; done += 200) {
            const auto before = inode();
            tick(200);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            writes += inode() != before ? 1 : 0;
        }
        return writes;
    };
    addApp(10, kMusic, "Spotify", { 100 });
    start();

    EXPECT_LE(writesDuring(1200), 1) << "sixty seconds of playback";

    const auto beforeLook = inode();
    mixer().setLook("black");
    EXPECT_TRUE(runUntil([&] { return inode() != beforeLook; })) << "another key's change is written at once";
    const auto written = platform::plist::parseXml(fileText(defaults().path())).value().dictionaryValue().value();
    EXPECT_EQ(written.at("look"), plist::Value("black"));
    // The write for the look takes the pending last-played times along, so file and store match at
    // this point.
    EXPECT_EQ(written.at("lastPlayed"), defaults().object("lastPlayed"));

    // The store moves on during these 400 ticks while the file does not, which leaves the two
    // different until the quit.
    EXPECT_EQ(writesDuring(400), 0) << "twenty more seconds of playback";
    const auto latest = defaults().object("lastPlayed");
    ASSERT_TRUE(latest);
    EXPECT_NE(written.at("lastPlayed"), *latest);

    relaunch();
    // Destroying the defaults writes what was still held back, so the file is read after this.
    m_defaults.reset();
    const auto quit = platform::plist::parseXml(fileText(m_dir / "com.dorrin.varnick.plist")).value().dictionaryValue();
    EXPECT_EQ(quit.value().at("lastPlayed"), *latest);
}

TEST_F(MixerPersistenceTest, EveryAssignmentSavesAllSettings)
{
    mixer().setExcluded({ "z.app", "a.app", "m.app" });
    // A std::set iterates in order, so the stored array is sorted whatever order was given.
    EXPECT_EQ(defaults().stringArrayValue("excluded"), (std::vector<std::string> { "a.app", "m.app", "z.app" }));
    EXPECT_EQ(defaults().stringValue("currentMode"), "normal");
    EXPECT_EQ(defaults().boolValue("duckEnabled"), true);
    EXPECT_EQ(defaults().boolValue("allowBoost"), false);
    EXPECT_EQ(defaults().stringValue("look"), "auto");
    EXPECT_EQ(defaults().boolValue("liveIcon"), true);
    EXPECT_EQ(defaults().boolValue("shareReports"), true);
    EXPECT_EQ(defaults().boolValue("checkUpdates"), true);
    EXPECT_EQ(storedModes(defaults()), Defaults::modes());
    // "lastPlayed" belongs to the scan
    EXPECT_FALSE(defaults().object("lastPlayed"));

    // an equal value saves too: a value changed behind the Mixer's back is overwritten
    defaults().set("look", "black");
    mixer().setLook("auto");
    EXPECT_EQ(defaults().stringValue("look"), "auto");

    mixer().setDuckEnabled(false);
    relaunch();
    EXPECT_FALSE(mixer().duckEnabled());
    EXPECT_EQ(mixer().excluded(), (std::set<std::string> { "a.app", "m.app", "z.app" }));
}

TEST_F(MixerPersistenceTest, TheSettingsFileIsRewrittenOnlyForARealChange)
{
    // each write renames a new file into place, so the file's inode tells whether one happened
    const auto inode = [&] {
        // Forces out a pending write first, so equal inodes mean that nothing needed writing and
        // not that a write is still waiting.
        EXPECT_TRUE(defaults().synchronize());
        struct stat info { };
        return ::stat(defaults().path().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    start();
    // the first save stores every setting
    mixer().setLook(mixer().look());
    const auto first = inode();
    ASSERT_NE(first, 0u);

    // twenty idle seconds store "lastPlayed" twice more, and every setting is saved again unchanged
    tick(400);
    mixer().setLook(mixer().look());
    mixer().setModes(mixer().modes());
    mixer().setExcluded(mixer().excluded());
    EXPECT_EQ(inode(), first);

    mixer().setVolume(kMusic, 0.5);
    const auto changed = inode();
    EXPECT_NE(changed, first);
    EXPECT_EQ(storedModes(defaults()), mixer().modes());
}

TEST_F(MixerPersistenceTest, ModesThatCannotBeStoredLeaveTheStoredModesAlone)
{
    // Puts real modes in the store, so that the comparison below has a value that could be lost.
    mixer().setLook("black");
    const auto before = defaults().object("modes");
    std::vector<Mode> modes = mixer().modes();
    // Infinity cannot be encoded, so the save leaves the modes key as it was.
    modes[0].duckLevel = std::numeric_limits<double>::infinity();
    mixer().setModes(modes);
    EXPECT_EQ(defaults().object("modes"), before);
    EXPECT_EQ(defaults().stringValue("look"), "black");
}

TEST_F(MixerPersistenceTest, ObserversFollowTheChoices)
{
    // Reporting is applied on each assignment, including the second one with an equal value, hence
    // the count of 2.
    mixer().setShareReports(false);
    mixer().setShareReports(false);
    EXPECT_EQ(m_services->reportingApplied, 2);

    UpdateChecker::Info info { "2.0", QUrl("https://example.com"), std::nullopt, true };
    mixer().setUpdate(info);
    // Switching checks off drops a known update and starts no check; switching them on again
    // starts one.
    mixer().setCheckUpdates(false);
    EXPECT_FALSE(mixer().update());
    EXPECT_EQ(m_services->updateChecks, 0);
    mixer().setCheckUpdates(true);
    EXPECT_EQ(m_services->updatesEnabled, (std::vector<bool> { false, true }));
    EXPECT_EQ(m_services->updateChecks, 1);
    EXPECT_EQ(defaults().boolValue("checkUpdates"), true);
}

TEST_F(MixerPersistenceTest, PublishesOnRealChangeOnly)
{
    // Signals follow real changes, unlike saving, which also happens for equal values: auto is
    // already set, the first black counts and the second does not.
    QSignalSpy look(&mixer(), &Mixer::lookChanged);
    QSignalSpy modes(&mixer(), &Mixer::modesChanged);
    mixer().setLook("auto");
    mixer().setLook("black");
    mixer().setLook("black");
    EXPECT_EQ(look.count(), 1);
    mixer().setModes(mixer().modes());
    EXPECT_EQ(modes.count(), 0);
}

} // namespace
} // namespace modeltest
