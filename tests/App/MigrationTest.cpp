/*
 * Checks the one-time copy of settings from an old defaults domain into the current one. Each test
 * fills the old domain, runs the migration on the current domain's defaults, then reads those
 * defaults and the captured log. A boolean flag stored in the current domain marks the work as
 * done and makes later runs do nothing. Both domains are found through XDG_CONFIG_HOME, which must
 * point to a temporary folder before any defaults are opened.
 */
#include "App/Migration.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using platform::defaults::UserDefaults;
using platform::plist::Value;

class MigrationTest : public ::testing::Test {
protected:
    // Writes the old domain's file the way the earlier program left it.
    void writeOldDomain(const platform::plist::Dictionary& values)
    {
        UserDefaults old(SettingsMigration::oldDomain);
        for (const auto& [key, value] : values)
            old.set(key, value);
        // Writes the values out, so that the migration, which opens the old domain for itself, can
        // find them.
        ASSERT_TRUE(old.synchronize());
    }

    testsupport::TempDir m_config;
    // Declared after m_config because its initializer uses that folder's path; it is also
    // destroyed first.
    testsupport::ScopedEnv m_env { "XDG_CONFIG_HOME", m_config.path().string() };
    platform::log::CapturingSink m_log;
};

TEST_F(MigrationTest, CopiesEveryOldKeyOnceAndLogsTheCount)
{
    writeOldDomain({ { "modes", Value(platform::plist::Data { '[', ']' }) }, { "currentMode", Value("focus") },
        { "duckEnabled", Value(false) }, { "look", Value("black") }, { "liveIcon", Value(true) },
        { "excluded", Value(platform::plist::Array { Value("a"), Value("b") }) },
        { "lastPlayed", Value(platform::plist::Dictionary {}) } });
    UserDefaults defaults("com.dorrin.varnick");

    SettingsMigration::run(defaults);

    EXPECT_EQ(defaults.stringValue("currentMode"), "focus");
    EXPECT_EQ(defaults.boolValue("duckEnabled"), false);
    EXPECT_EQ(defaults.stringArrayValue("excluded"), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(defaults.dataValue("modes"), (platform::plist::Data { '[', ']' }));
    EXPECT_EQ(defaults.boolValue("migratedFromExampleID"), true);
    // Seven old keys give a count of 7; the flag is stored as well but not counted.
    EXPECT_EQ(m_log.lines(), std::vector<std::string> { "Varnick: moved 7 settings from com.example.varnick" });

    // The old domain is only read.
    EXPECT_EQ(platform::defaults::copyKeyList(SettingsMigration::oldDomain)->size(), 7u);
}

// A stored "modes" value is enough to block the whole copy, even for "look", which the current
// domain lacks. The flag is still set.
TEST_F(MigrationTest, OwnModesWinAndNothingIsCopied)
{
    writeOldDomain({ { "look", Value("black") } });
    UserDefaults defaults("com.dorrin.varnick");
    defaults.set("modes", Value(platform::plist::Data { '[', ']' }));

    SettingsMigration::run(defaults);

    EXPECT_FALSE(defaults.object("look"));
    EXPECT_EQ(defaults.boolValue("migratedFromExampleID"), true);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(MigrationTest, MissingOrEmptyOldDomainCopiesNothingSilently)
{
    for (bool oldFileExists : { false, true }) {
        SCOPED_TRACE(oldFileExists ? "empty old domain" : "no old domain");
        testsupport::TempDir config;
        // Each round gets a folder of its own, so the flag stored in the first cannot end the
        // second early.
        testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
        if (oldFileExists)
            writeOldDomain({});
        UserDefaults defaults("com.dorrin.varnick");

        SettingsMigration::run(defaults);

        // The single entry is the flag itself.
        EXPECT_EQ(defaults.dictionaryRepresentation().size(), 1u);
        EXPECT_EQ(defaults.boolValue("migratedFromExampleID"), true);
        EXPECT_TRUE(m_log.lines().empty());
    }
}

TEST_F(MigrationTest, RunsOnlyOnce)
{
    writeOldDomain({ { "look", Value("black") } });
    UserDefaults defaults("com.dorrin.varnick");
    SettingsMigration::run(defaults);
    // Removing the copied key and changing the old domain means a second copy would show up in
    // both keys. The log is cleared because the first run wrote its line there.
    defaults.remove("look");
    writeOldDomain({ { "look", Value("silver") }, { "liveIcon", Value(false) } });
    m_log.clear();

    SettingsMigration::run(defaults);

    EXPECT_FALSE(defaults.object("look"));
    EXPECT_FALSE(defaults.object("liveIcon"));
    EXPECT_TRUE(m_log.lines().empty());
}

// The string "yes" is not a boolean, so the copy still runs and then replaces it with true.
TEST_F(MigrationTest, AStoredFlagOfAnotherTypeDoesNotCountAsDone)
{
    writeOldDomain({ { "look", Value("black") } });
    UserDefaults defaults("com.dorrin.varnick");
    defaults.set("migratedFromExampleID", Value("yes"));

    SettingsMigration::run(defaults);

    EXPECT_EQ(defaults.stringValue("look"), "black");
    EXPECT_EQ(defaults.boolValue("migratedFromExampleID"), true);
}

} // namespace
