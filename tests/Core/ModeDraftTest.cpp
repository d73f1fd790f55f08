/*
 * Checks the name ModeDraft::automaticName proposes from the applications left on, those turned
 * off and a count.
 */
#include "Core/ModeDraft.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::vector<std::string> on;
    std::vector<std::string> off;
    std::size_t count;
    std::string expected;
};

TEST(ModeDraft, AutomaticName)
{
    // One or two applications on give "Only" and the first; otherwise one or two off give "No" and
    // the first. Failing both, the number is the count plus one.
    const NameCase cases[] = {
        { { "Slack" }, { "Music", "Mail", "Zoom" }, 3, "Only Slack" },
        { { "Slack", "Zoom" }, { "Mail" }, 3, "Only Slack" },
        { {}, { "Music", "Mail" }, 3, "No Music" },
        { { "Slack", "Zoom", "Mail" }, { "Music" }, 3, "No Music" },
        { {}, {}, 4, "Mode 5" },
        { { "A", "B", "C" }, { "D", "E", "F" }, 0, "Mode 1" },
        { { "한국어" }, {}, 2, "Only 한국어" },
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ModeDraft::automaticName(c.on, c.off, c.count), c.expected) << c.expected;
}

} // namespace
