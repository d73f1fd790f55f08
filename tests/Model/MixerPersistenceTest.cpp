#include "Model/MixerFixture.h"

#include "Core/Defaults.h"
#include "Core/ModeCoding.h"

#include <QSignalSpy>

#include <sys/stat.h>

namespace plist = platform::plist;

namespace modeltest {
namespace {

plist::Data bytes(const std::string& text)
{
    return plist::Data(text.begin(), text.end());
}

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
    defaults().set("modes",
        bytes(R"([{"id":"normal","name":"보통","apps":{}},{"id":"focus","name":"집중","apps":{}},)"
              R"({"id":"movie","name":"영화","apps":{}},{"id":"w","name":"Work","apps":{}}])"));
    ASSERT_EQ(mixer().modes().size(), 4u);
    EXPECT_EQ(mixer().modes()[0].name, "Normal");
    EXPECT_EQ(mixer().modes()[1].name, "Focus");
    EXPECT_EQ(mixer().modes()[2].name, "Movie");
    EXPECT_EQ(mixer().modes()[3].name, "Work");
    EXPECT_EQ(storedModes(defaults())[1].name, "집중");

    mixer().setLook("black");
    EXPECT_EQ(storedModes(defaults())[1].name, "Focus");
}

TEST_F(MixerPersistenceTest, ValuesOfTheWrongTypeCountAsMissing)
{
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

    defaults().set("lastPlayed", plist::Dictionary { { "a", 700000000.5 }, { "b", "yesterday" } });
    relaunch();
    EXPECT_TRUE(peer().lastPlayed().empty());
}

TEST_F(MixerPersistenceTest, EveryAssignmentSavesAllSettings)
{
    mixer().setExcluded({ "z.app", "a.app", "m.app" });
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
    mixer().setLook("black");
    const auto before = defaults().object("modes");
    std::vector<Mode> modes = mixer().modes();
    modes[0].duckLevel = std::numeric_limits<double>::infinity();
    mixer().setModes(modes);
    EXPECT_EQ(defaults().object("modes"), before);
    EXPECT_EQ(defaults().stringValue("look"), "black");
}

TEST_F(MixerPersistenceTest, ObserversFollowTheChoices)
{
    mixer().setShareReports(false);
    mixer().setShareReports(false);
    EXPECT_EQ(m_services->reportingApplied, 2);

    UpdateChecker::Info info { "2.0", QUrl("https://example.com"), std::nullopt, true };
    mixer().setUpdate(info);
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
