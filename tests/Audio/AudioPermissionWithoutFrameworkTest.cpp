#include "Audio/AudioPermission.h"

#include "platform/tcc/Tcc.h"

#include <gtest/gtest.h>

namespace {

// The framework cannot be opened in this program, from its first use on.
class NoFramework : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::tcc::installOpener([](std::string_view) { return std::shared_ptr<const platform::tcc::Framework>(); });
    }
    void TearDown() override { platform::tcc::restoreSystem(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoFramework);

TEST(AudioPermissionWithoutFramework, IsUnknownAndARequestCompletesAtOnce)
{
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::unknown);
    bool completed = false;
    AudioPermission::request([&](bool) { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::unknown);
}

} // namespace
