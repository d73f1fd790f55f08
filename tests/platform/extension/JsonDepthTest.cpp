/*
 * Runs raw JSON texts through the nesting check with a limit of three: exactly three open levels
 * pass, a fourth does not.
 */
#include "platform/extension/JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::extension::nestsDeeperThan;

TEST(JsonDepth, CountsArraysAndObjectsOutsideStringsAgainstTheLimit)
{
    struct Case {
        const char* name;
        std::string text;
        bool deeper;
    };
    // In "one level over" the openers { [ { [ reach four. For "stray closers" the count must stay
    // at zero through the five closers; at minus five, the four openers would end at minus one and
    // pass.
    const Case cases[] = {
        { "flat", R"({"a": 1, "b": [1, 2]})", false },
        { "at the limit", R"({"a": [{"b": 1}]})", false },
        { "one level over", R"({"a": [{"b": [1]}]})", true },
        { "siblings do not add up", "[[[1]], [[2]], [[3]]]", false },
        { "brackets in strings", R"({"a": "[[[[{{{{"})", false },
        { "an escaped quote keeps the string open", R"(["\"[[[["])", false },
        { "an escaped backslash ends before the quote", R"(["\\", [[[1]]]])", true },
        // closers before any opener must not buy room for deeper nesting later
        { "stray closers", "]]]]][[[[", true },
    };
    for (const Case& test : cases)
        EXPECT_EQ(nestsDeeperThan(test.text, 3), test.deeper) << test.name;
}

} // namespace
