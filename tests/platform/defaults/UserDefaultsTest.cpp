/*
 * Checks UserDefaults as its callers use it: typed reads, registered defaults, refused values, and
 * when changes reach the file. Most tests change values through the object and then compare with
 * stored(), which parses the file independently. Writing happens on three occasions, on
 * synchronize(), in the background soon after a change, and on destruction, and the tests cover
 * each. The lazy mode is timed with a manual clock, though the background thread still needs real
 * waiting.
 */
#include "DefaultsFixture.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/ManualClock.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace platform::defaults {
namespace {

using namespace std::chrono_literals;
using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dictionary;
using plist::Value;

class UserDefaultsTest : public DefaultsFixture { };

// Picks values that are easily lost on the way through a file: a negative number, the bytes 0 and
// 255, text outside ASCII, nested containers, and a whole number held as a double (7.5e8) beside
// an integer (7).
const Dictionary& everyType()
{
    static const Dictionary values {
        { "duckEnabled", Value(false) },
        { "count", Value(-12) },
        { "gain", Value(0.707) },
        { "look", Value("silver") },
        { "modes", Value(Data { '[', '{', '}', ']', 0, 255 }) },
        { "when", Value(Date {} + 1700000000s) },
        { "excluded", Value(Array { Value("com.apple.Music"), Value("us.zoom.xos") }) },
        { "lastPlayed",
            Value(Dictionary { { "com.spotify.client", Value(7.5e8) }, { "org.videolan.vlc", Value(7) } }) },
        { "name", Value("집중") },
    };
    return values;
}

TEST_F(UserDefaultsTest, EveryTypeSurvivesTheFile)
{
    {
        // The block ends this object before the file is read back, so the second one can know the
        // values only from disk.
        UserDefaults defaults("com.example.types");
        EXPECT_EQ(defaults.path(), fileOf("com.example.types"));
        for (const auto& [key, value] : everyType())
            defaults.set(key, value);
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(stored("com.example.types"), everyType());
    const UserDefaults reread("com.example.types");
    for (const auto& [key, value] : everyType())
        EXPECT_EQ(reread.object(key), value) << key;
    EXPECT_EQ(reread.dictionaryRepresentation(), everyType());
}

TEST_F(UserDefaultsTest, OnlyARealChangeIsWritten)
{
    UserDefaults defaults("com.example.equal");
    // each write renames a new file into place, so the file's inode tells whether one happened
    const auto inode = [&] {
        // Flushes first, so that a write still pending cannot change the inode later.
        EXPECT_TRUE(defaults.synchronize());
        struct stat info { };
        // 0 stands for a missing file, which the ASSERT_NE below rules out.
        return ::stat(defaults.path().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    for (const auto& [key, value] : everyType())
        defaults.set(key, value);
    const auto first = inode();
    ASSERT_NE(first, 0u);

    for (const auto& [key, value] : everyType())
        defaults.set(key, value);
    EXPECT_EQ(inode(), first) << "equal values";
    // The value ends up as it is in the file, so there is nothing to write although set() was
    // called twice.
    defaults.set("look", Value("black"));
    defaults.set("look", Value("silver"));
    defaults.remove("missing");
    EXPECT_EQ(inode(), first) << "changes that cancel out";

    defaults.set("count", Value(-13));
    // The new file exists beside the old one before the rename, so the two cannot share an inode
    // number.
    EXPECT_NE(inode(), first);
    auto expected = everyType();
    expected.insert_or_assign("count", Value(-13));
    EXPECT_EQ(stored("com.example.equal"), expected);
}

TEST_F(UserDefaultsTest, ABurstOfChangesReachesTheFileWithoutSynchronize)
{
    UserDefaults defaults("com.example.burst");
    // Makes 101 changes, the last being 100 / 100.0, which is exactly 1.0 and can be compared
    // without tolerance.
    for (int level = 0; level <= 100; ++level)
        defaults.set("volume", Value(level / 100.0));
    defaults.set("gone", Value(true));
    defaults.remove("gone");
    const Dictionary expected { { "volume", Value(1.0) } };
    // Waits for the background write; the bound only keeps a broken build from hanging.
    for (int i = 0; i < 1000 && stored("com.example.burst") != expected; ++i)
        std::this_thread::sleep_for(10ms);
    // The loop also ends after about ten seconds without success, so the content is checked once
    // more.
    EXPECT_EQ(stored("com.example.burst"), expected);
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheObjectGoes)
{
    {
        UserDefaults defaults("com.example.exit");
        // No synchronize() follows; the destructor at the end of the block has to do the write.
        defaults.set("look", Value("black"));
    }
    EXPECT_EQ(stored("com.example.exit"), (Dictionary { { "look", Value("black") } }));
}

TEST_F(UserDefaultsTest, TypedReadsOfAnotherTypeGiveNothing)
{
    UserDefaults defaults("com.example.typed");
    // The text "true", not a boolean; reading it as one must give nothing rather than convert it.
    defaults.set("duckEnabled", Value("true"));
    defaults.set("look", Value(1));
    defaults.set("count", Value(3));
    defaults.set("ratio", Value(0.5));
    defaults.set("liveIcon", Value(true));
    defaults.set("mixed", Value(Array { Value("a"), Value(1) }));
    defaults.set("excluded", Value(Array {}));
    defaults.set("modes", Value("[]"));
    defaults.set("lastPlayed", Value(Dictionary { { "a", Value(1.5) } }));

    EXPECT_EQ(defaults.boolValue("duckEnabled"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("duckEnabled"), "true");
    EXPECT_EQ(defaults.stringValue("look"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("count"), 3);
    // An integer read as a double is the one conversion accepted here. A double does not read as
    // an integer, and a boolean reads as neither.
    EXPECT_EQ(defaults.doubleValue("count"), 3.0);
    EXPECT_EQ(defaults.boolValue("count"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("ratio"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("liveIcon"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("liveIcon"), std::nullopt);
    // A single element that is not a string voids the whole list, while arrayValue still gives
    // both elements.
    EXPECT_EQ(defaults.stringArrayValue("mixed"), std::nullopt);
    EXPECT_EQ(defaults.arrayValue("mixed")->size(), 2u);
    // An empty array is a valid list of strings, so the answer is an empty list and not nothing.
    EXPECT_EQ(defaults.stringArrayValue("excluded"), std::vector<std::string> {});
    EXPECT_EQ(defaults.dataValue("modes"), std::nullopt);
    EXPECT_EQ(defaults.arrayValue("lastPlayed"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryValue("lastPlayed"), (Dictionary { { "a", Value(1.5) } }));
    EXPECT_EQ(defaults.object("missing"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyForAbsentKeysAndAreNeverStored)
{
    {
        UserDefaults defaults("com.example.registered");
        defaults.registerDefaults({ { "duckEnabled", Value(true) }, { "look", Value("auto") } });
        defaults.set("look", Value("black"));
        EXPECT_EQ(defaults.stringValue("look"), "black");
        EXPECT_EQ(defaults.boolValue("duckEnabled"), true);
        // The representation merges both layers, and the set value of "look" wins over the
        // registered one.
        EXPECT_EQ(defaults.dictionaryRepresentation(),
            (Dictionary { { "duckEnabled", Value(true) }, { "look", Value("black") } }));
        // Removing the set value uncovers the registered default again, so the key still has an
        // answer.
        defaults.remove("look");
        EXPECT_EQ(defaults.stringValue("look"), "auto");
        defaults.set("other", Value(1));
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(stored("com.example.registered"), (Dictionary { { "other", Value(1) } }));
    // A fresh object has nothing registered, so an answer here could come only from the file.
    EXPECT_EQ(UserDefaults("com.example.registered").object("duckEnabled"), std::nullopt);
}

TEST_F(UserDefaultsTest, AValueTheFileCannotHoldIsRefusedAndLaterWritesStillWork)
{
    const log::CapturingSink log;
    UserDefaults defaults("com.example.refused");
    // XML 1.0 has no way to write the control character \a, so the value is turned away at set()
    // and never becomes readable.
    defaults.set("name", Value("bell\a"));
    // The same rule holds for keys. The escape ends before the k, which is no hexadecimal digit.
    defaults.set("bad\x01key", Value(1));
    defaults.set("look", Value("auto"));
    EXPECT_EQ(defaults.object("name"), std::nullopt);
    // If a bad entry were kept, encoding the dictionary would fail and take the good "look" down
    // with it.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(stored("com.example.refused"), (Dictionary { { "look", Value("auto") } }));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedOnceAndKeepsTheValues)
{
    const testsupport::TempDir elsewhere;
    // A regular file where a parent folder is needed makes creating the folder fail for every
    // user, root included.
    const auto notAFolder = elsewhere / "file";
    std::ofstream(notAFolder) << "x";
    const log::CapturingSink log;
    UserDefaults defaults("com.example.failing", notAFolder / "varnick");
    defaults.set("look", Value("black"));
    EXPECT_FALSE(defaults.synchronize());
    // A new value forces a second attempt, which fails as well but adds no further log line.
    defaults.set("look", Value("silver"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(defaults.stringValue("look"), "silver");
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(UserDefaultsTest, ALazyChangeWaitsForAnotherChangeOrAMinuteAndTheEnd)
{
    // Declared before the defaults, so the clock is still there while they are being destroyed.
    dispatch::ManualClock clock;
    std::optional<UserDefaults> defaults(std::in_place, "com.example.lazy");
    const auto storedTime = [&] {
        const auto file = stored("com.example.lazy");
        // -1 stands for a missing file or key; the test never stores that value.
        return file && file->count("lastPlayed") ? file->at("lastPlayed") : Value(-1);
    };
    // Waits for the background write; the bound only keeps a broken build from hanging.
    const auto written = [&](const Value& expected) {
        for (int i = 0; i < 500 && storedTime() != expected; ++i)
            std::this_thread::sleep_for(10ms);
        return storedTime() == expected;
    };
    defaults->set("lastPlayed", Value(1), UserDefaults::Write::Lazily);
    // This wait is in real time, while the manual clock stands still.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stored("com.example.lazy")) << "long past the delay of a change written soon";

    defaults->set("look", Value("black"));
    // Waiting for the file here also makes sure that the write happened before the clock moves, so
    // the minute is counted from time 0.
    EXPECT_TRUE(written(Value(1))) << "carried by another change";

    clock.advanceSeconds(59);
    defaults->set("lastPlayed", Value(2), UserDefaults::Write::Lazily);
    std::this_thread::sleep_for(500ms);
    // At 59 seconds the value 2 is held in memory only.
    EXPECT_EQ(storedTime(), Value(1)) << "within the minute";
    // Brings the clock to 60 seconds after the last write, which is when a lazy change may go out.
    clock.advanceSeconds(1);
    defaults->set("lastPlayed", Value(3), UserDefaults::Write::Lazily);
    EXPECT_TRUE(written(Value(3))) << "a minute after the last write";

    defaults->set("lastPlayed", Value(4), UserDefaults::Write::Lazily);
    // Destruction writes the lazy change even though no time has passed since the last write.
    defaults.reset();
    EXPECT_EQ(storedTime(), Value(4)) << "at the end";
}

TEST_F(UserDefaultsTest, WritersOnManyThreadsLoseNothing)
{
    UserDefaults defaults("com.example.threads");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        writers.emplace_back([&defaults, t] {
            for (int i = 0; i < 200; ++i) {
                defaults.set("t" + std::to_string(t) + "-" + std::to_string(i), Value(i));
                // Mixes reads in with the writes; the result does not matter, as the key may not
                // be set yet.
                defaults.object("t0-0");
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_TRUE(defaults.synchronize());
    const auto file = stored("com.example.threads");
    ASSERT_TRUE(file);
    // 4 threads with 200 distinct keys each make 800, so a lost update shows as a smaller count.
    EXPECT_EQ(file->size(), 800u);
    EXPECT_EQ(file->at("t3-199"), Value(199));
}

TEST_F(UserDefaultsTest, DomainNamesThatWouldLeaveTheFolderAreRefused)
{
    // Besides separators and "..", an empty name and one with a leading dot are refused too.
    for (const char* domain : { "", "..", ".hidden", "../escape", "a/b" })
        EXPECT_THROW(UserDefaults { domain }, std::invalid_argument) << domain;
}

TEST_F(UserDefaultsTest, TheStandardDefaultsUseTheApplicationDomain)
{
    EXPECT_EQ(UserDefaults::standard().domain(), "com.dorrin.varnick");
    // Holds only if the standard object takes its folder from this test's XDG_CONFIG_HOME.
    EXPECT_EQ(UserDefaults::standard().path(), fileOf("com.dorrin.varnick"));
}

} // namespace
} // namespace platform::defaults
