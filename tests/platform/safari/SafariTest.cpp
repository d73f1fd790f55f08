/*
 * Asks the shared Safari for an extension's state and for its settings where no Safari exists, and
 * spins the event loop until each completion has delivered its error.
 */
#include "platform/safari/Safari.h"
#include "platform/safari/NoSafari.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::safari;

TEST(Safari, WithoutSafariTheStateQueryCompletesLaterWithAnError)
{
    ASSERT_TRUE(dynamic_cast<NoSafari*>(shared().get()));
    bool completed = false;
    // Starts filled, so the later check for an empty state proves that the completion handed over
    // an empty one.
    std::optional<ExtensionState> state { ExtensionState { true } };
    std::optional<Error> error;
    shared()->getStateOfExtension("com.dorrin.varnick.safari", [&](auto s, auto e) {
        completed = true;
        state = s;
        error = e;
    });
    // the completion never runs inside the call
    EXPECT_FALSE(completed);
    // The completion writes to locals by reference, so the test must see it run before returning.
    ASSERT_TRUE(testsupport::spinUntil([&] { return completed; }));
    EXPECT_FALSE(state);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description.empty());
}

TEST(Safari, WithoutSafariOpeningItsSettingsFails)
{
    bool completed = false;
    std::optional<Error> error;
    shared()->showPreferencesForExtension("com.dorrin.varnick.safari", [&](auto e) {
        completed = true;
        error = e;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return completed; }));
    EXPECT_TRUE(error);
}

} // namespace
