/*
 * Checks the desktop file that starts the program at login: writing and removing it, the status
 * read back from it, the quoting of the program path, and the choice of config folder. Each test
 * works in temporary folders, so the user's real autostart entries stay untouched. Status depends
 * on what the file says, not just on its presence.
 */
#include "platform/login/AutostartEntry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using platform::login::AutostartEntry;
using platform::login::Status;

// Returns the whole file unchanged. A file that cannot be opened gives an empty string, which then
// fails the caller's text checks.
std::string read(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AutostartEntry, RegisteringWritesAnEntryThatStartsTheProgramAndUnregisteringRemovesIt)
{
    testsupport::TempDir config;
    AutostartEntry entry(config.path(), "/opt/varnick/bin/varnick");
    EXPECT_EQ(entry.status(), Status::notRegistered);

    ASSERT_TRUE(entry.registerService());
    EXPECT_EQ(entry.path(), config / "autostart/varnick.desktop");
    const std::string text = read(entry.path());
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the group header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides make the search match a whole line, not a part of a longer
    // one.
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/varnick/bin/varnick\"\n"), std::string::npos);
    EXPECT_EQ(entry.status(), Status::enabled);
    // nothing but the entry is left in the folder: the temporary file was renamed into place
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config / "autostart"), {}), 1);

    // registering again rewrites the same entry
    ASSERT_TRUE(entry.registerService());
    EXPECT_EQ(entry.status(), Status::enabled);

    ASSERT_TRUE(entry.unregisterService());
    EXPECT_FALSE(std::filesystem::exists(entry.path()));
    EXPECT_EQ(entry.status(), Status::notRegistered);
    // nothing to remove is no failure
    EXPECT_TRUE(entry.unregisterService());
}

TEST(AutostartEntry, AnEntryForAnotherProgramIsNotThisOne)
{
    testsupport::TempDir config;
    AutostartEntry old(config.path(), "/usr/local/bin/varnick");
    ASSERT_TRUE(old.registerService());
    AutostartEntry entry(config.path(), "/usr/bin/varnick");
    // Both objects share one entry file, which now names the other program, so its mere existence
    // does not count as registered.
    EXPECT_EQ(entry.status(), Status::notRegistered);
    ASSERT_TRUE(entry.registerService());
    EXPECT_EQ(entry.status(), Status::enabled);
    // Registering the second program overwrote the shared file, so the first one has lost its
    // entry.
    EXPECT_EQ(old.status(), Status::notRegistered);
}

TEST(AutostartEntry, FailuresLeaveTheRealStatus)
{
    testsupport::TempDir config;
    // the autostart folder cannot be made: a file stands in its place
    std::ofstream(config / "autostart") << "not a folder";
    AutostartEntry blocked(config.path(), "/usr/bin/varnick");
    EXPECT_FALSE(blocked.registerService());
    EXPECT_EQ(blocked.status(), Status::notRegistered);

    // a program that cannot be found cannot be registered
    testsupport::TempDir other;
    AutostartEntry unknown(other.path(), std::nullopt);
    EXPECT_EQ(unknown.status(), Status::notFound);
    EXPECT_FALSE(unknown.registerService());
    // The refusal comes before anything is written, so no entry without a program is left behind.
    EXPECT_FALSE(std::filesystem::exists(other / "autostart/varnick.desktop"));
}

TEST(AutostartEntry, ProgramPathsAreQuotedAndEscapedForTheExecKey)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/usr/bin/varnick", R"("/usr/bin/varnick")" },
        { "/home/ann/my apps/varnick", R"("/home/ann/my apps/varnick")" },
        { "/opt/100%/varnick", R"("/opt/100%%/varnick")" },
        { "/opt/$HOME/va`r\"nick", R"("/opt/\\$HOME/va\\`r\\"nick")" },
        { "/opt/back\\slash/varnick", R"("/opt/back\\\\slash/varnick")" },
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(AutostartEntry::execValue(program), exec) << program;
}

TEST(AutostartEntry, TheConfigFolderIsAnAbsoluteXdgConfigHomeElseTheHomeFolders)
{
    testsupport::TempDir home;
    testsupport::ScopedEnv homeVariable("HOME", home.path().string());
    {
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/elsewhere");
        EXPECT_EQ(AutostartEntry::configHome(), "/tmp/elsewhere");
    }
    // A relative or empty value counts as not set, so the .config folder under HOME is used.
    for (const char* ignored : { "relative/config", "" }) {
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(AutostartEntry::configHome(), home / ".config") << ignored;
    }
}

} // namespace
