/*
 * Checks which folder configDirectory() derives from XDG_CONFIG_HOME and HOME. Both variables are
 * set through scoped objects before each call, so no case depends on the environment of whoever
 * runs the tests.
 */
#include "platform/defaults/DomainFile.h"
#include "platform/posix/HomeDirectory.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <tuple>

namespace platform::defaults {
namespace {

TEST(ConfigDirectory, IsAnAbsoluteXdgConfigHomeElseTheHomeFolders)
{
    // A relative or empty XDG_CONFIG_HOME counts as unset, and the folder then falls back to
    // .config under HOME.
    const std::tuple<const char*, const char*, std::filesystem::path> cases[] = {
        { "/xdg/config", "/home/someone", "/xdg/config/varnick" },
        { "relative/config", "/home/someone", "/home/someone/.config/varnick" },
        { "", "/home/someone", "/home/someone/.config/varnick" },
    };
    for (const auto& [config, home, folder] : cases) {
        const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", config);
        const testsupport::ScopedEnv homeVariable("HOME", home);
        EXPECT_EQ(configDirectory(), folder) << config << ", " << home;
    }
}

TEST(ConfigDirectory, WithoutHomeIsUnderTheUsersEntryNeverRelative)
{
    const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "");
    const testsupport::ScopedEnv home("HOME", "");
    // With both variables empty the home folder has to come from elsewhere; joining an empty HOME
    // would give the relative path .config/varnick.
    EXPECT_EQ(configDirectory(), posix::homeDirectory() / ".config" / "varnick");
    EXPECT_TRUE(configDirectory().is_absolute());
}

} // namespace
} // namespace platform::defaults
