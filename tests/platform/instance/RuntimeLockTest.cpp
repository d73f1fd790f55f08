// The lock that keeps a second instance out where no session bus can tell: one holder at a time, free
// again once the holder is gone, never kept by a child process, and no lock where there is no folder.
#include "platform/instance/RuntimeLock.h"

#include "support/TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using platform::instance::RuntimeLock;

TEST(RuntimeLock, OneHolderAtATimeAndFreeOnceItIsGone)
{
    testsupport::TempDir folder;
    auto first = std::make_unique<RuntimeLock>(folder.path(), "app.lock");
    EXPECT_EQ(first->state(), RuntimeLock::State::Held);
    EXPECT_EQ(RuntimeLock(folder.path(), "app.lock").state(), RuntimeLock::State::HeldElsewhere);
    EXPECT_EQ(RuntimeLock(folder.path(), "other.lock").state(), RuntimeLock::State::Held);

    // a program the holder started keeps running after the holder let go
    QProcess child;
    child.start(QStringLiteral("sleep"), { QStringLiteral("10") });
    ASSERT_TRUE(child.waitForStarted(5000));
    first.reset();
    EXPECT_EQ(RuntimeLock(folder.path(), "app.lock").state(), RuntimeLock::State::Held);
    child.kill();
    child.waitForFinished(5000);
}

TEST(RuntimeLock, TheRuntimeFolderIsTakenFromTheEnvironment)
{
    testsupport::TempDir folder;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;

    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    RuntimeLock held("app.lock");
    EXPECT_EQ(held.state(), RuntimeLock::State::Held);
    EXPECT_EQ(RuntimeLock(folder.path(), "app.lock").state(), RuntimeLock::State::HeldElsewhere);

    struct Case {
        const char* what;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        { "unset", std::nullopt },
        { "relative", "run/user" },
        { "a folder that does not exist", (folder / "gone").string() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value)
            setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(RuntimeLock("app.lock").state(), RuntimeLock::State::Unavailable);
    }

    if (before)
        setenv("XDG_RUNTIME_DIR", before->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
