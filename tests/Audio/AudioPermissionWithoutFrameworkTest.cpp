/*
 * Checks the permission calls when the opener yields a null framework: the status is unknown
 * before and after a request, and the request completes before it returns, as no event loop runs
 * here to deliver a later answer.
 */
#include "Audio/AudioPermission.h"

#include "platform/tcc/Tcc.h"
#include "support/InstallForAllTests.h"

#include <gtest/gtest.h>

namespace {

// The framework cannot be opened in this program, from its first use on.
const auto* const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new testsupport::InstallForAllTests<platform::tcc::ScopedOpener>(
        [](std::string_view) { return std::shared_ptr<const platform::tcc::Framework>(); }));

TEST(AudioPermissionWithoutFramework, IsUnknownAndARequestCompletesAtOnce)
{
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::unknown);
    bool completed = false;
    AudioPermission::request([&](bool) { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(AudioPermission::status(), AudioPermission::Status::unknown);
}

} // namespace
