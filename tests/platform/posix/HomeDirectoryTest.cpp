/*
 * Checks that the home directory comes from HOME first, then from the password entry, and is /
 * when both are null or empty. The form with two arguments is tested with a table, the form
 * without any by changing the environment.
 */
#include "platform/posix/HomeDirectory.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace posix = platform::posix;

namespace {

TEST(HomeDirectory, ChoosesTheVariableThenThePasswordEntryNeverANull)
{
    struct Case {
        const char* variable;
        const char* entry;
        const char* home;
    };
    const Case cases[] = {
        { "/home/variable", "/home/entry", "/home/variable" },
        { "", "/home/entry", "/home/entry" },
        { nullptr, "/home/entry", "/home/entry" },
        { nullptr, nullptr, "/" },
        { "", "", "/" },
        { nullptr, "", "/" },
    };
    for (const auto& [variable, entry, home] : cases)
        EXPECT_EQ(posix::homeDirectory(variable, entry), home)
            << (variable ? variable : "(null)") << ", " << (entry ? entry : "(null)");
}

TEST(HomeDirectory, ReadsTheEnvironmentAndThePasswordDatabase)
{
    {
        const testsupport::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(posix::homeDirectory(), "/home/someone");
    }
    // An empty HOME must count as unset, so the expected value is worked out from the password
    // entry of the user running the test.
    const testsupport::ScopedEnv empty("HOME", "");
    const passwd* user = ::getpwuid(::getuid());
    EXPECT_EQ(posix::homeDirectory(), user && user->pw_dir && *user->pw_dir ? user->pw_dir : "/");
}

} // namespace
