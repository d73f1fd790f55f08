#include "Services/StateDirectory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using testsupport::ScopedEnv;

TEST(StateDirectory, FollowsAnAbsoluteXdgStateHomeElseTheHomeFolder)
{
    const ScopedEnv home("HOME", "/home/someone");
    const std::pair<std::string, std::string> cases[] = {
        { "/var/state", "/var/state/varnick" },
        { "relative/state", "/home/someone/.local/state/varnick" },
        { "", "/home/someone/.local/state/varnick" },
    };
    for (const auto& [state, expected] : cases) {
        const ScopedEnv variable("XDG_STATE_HOME", state);
        EXPECT_EQ(StateDirectory::path(), expected) << state;
    }
}

TEST(StateDirectory, CreatesAFolderOnlyTheUserCanEnter)
{
    testsupport::TempDir root;
    const auto directory = root / "state" / "varnick";
    ASSERT_TRUE(StateDirectory::create(directory));
    EXPECT_EQ(std::filesystem::status(directory).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    EXPECT_TRUE(StateDirectory::create(directory));
    std::ofstream(root / "file") << "not a folder";
    EXPECT_FALSE(StateDirectory::create(root / "file" / "varnick"));
}

} // namespace
