/*
 * Checks that written log entries reach the capturing sink as single lines, and that sinks nest:
 * the innermost one receives, and its end brings back the one before.
 */
#include "platform/log/Log.h"
#include "support/CapturingSink.h"

#include <gtest/gtest.h>

namespace {

using platform::log::CapturingSink;

TEST(Log, CapturingSinkReceivesEntriesAsSingleLines)
{
    CapturingSink sink;
    platform::log::write("Varnick: first");
    // Each line break character becomes one space, so \n leaves one space and \r\n leaves two.
    platform::log::write("two\nlines\r\nhere");

    const std::vector<std::string> expected { "Varnick: first", "two lines  here" };
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_TRUE(sink.contains("first"));
    EXPECT_FALSE(sink.contains("third"));
}

TEST(Log, NestedSinksRestoreTheOuterOne)
{
    CapturingSink outer;
    {
        CapturingSink inner;
        platform::log::write("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    platform::log::write("outer");
    // The entry "inner" is absent: a nested sink takes entries instead of the outer one, not in
    // addition to it.
    const std::vector<std::string> expected { "outer" };
    EXPECT_EQ(outer.lines(), expected);
}

TEST(Log, KoreanTextPassesUnchanged)
{
    CapturingSink sink;
    platform::log::write("바르닉 브리지 시작 실패: x");
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_EQ(sink.lines().front(), "바르닉 브리지 시작 실패: x");
}

} // namespace
