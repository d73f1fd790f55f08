/*
 * Pins down how a plist Value answers typed reads and compares with others. The first test turns a
 * value into a row of eight yes-or-no answers, so a read that answers for a wrong type shows up as
 * well as one that fails to answer; the others check contents and equality.
 */
#include "platform/plist/Value.h"

#include <gtest/gtest.h>

#include <array>

namespace platform::plist {
namespace {

struct TypedReads {
    Value value;
    // Which typed reads answer, in the order of Type.
    std::array<bool, 8> answers;
};

std::array<bool, 8> typedReadsOf(const Value& value)
{
    return { value.boolValue().has_value(), value.integerValue().has_value(), value.realValue().has_value(),
        value.stringValue().has_value(), value.dataValue().has_value(), value.dateValue().has_value(),
        value.arrayValue().has_value(), value.dictionaryValue().has_value() };
}

TEST(ValueTest, ATypedReadAnswersOnlyForItsOwnTypeAndAnIntegerAlsoReadsAsAReal)
{
    // Value(7) answers in the second and third place, as integer and as real, while 0.5 answers
    // only as real. A string literal must become a string and not a bool, to which a pointer would
    // convert.
    const TypedReads cases[] = {
        { Value(true), { true, false, false, false, false, false, false, false } },
        { Value(7), { false, true, true, false, false, false, false, false } },
        { Value(0.5), { false, false, true, false, false, false, false, false } },
        { Value("true"), { false, false, false, true, false, false, false, false } },
        { Value(Data { 1, 2 }), { false, false, false, false, true, false, false, false } },
        { Value(Date {}), { false, false, false, false, false, true, false, false } },
        { Value(Array { Value(1) }), { false, false, false, false, false, false, true, false } },
        { Value(Dictionary { { "a", Value(1) } }), { false, false, false, false, false, false, false, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value.type()));
        EXPECT_EQ(typedReadsOf(c.value), c.answers);
    }
}

TEST(ValueTest, ReadsGiveTheHeldValues)
{
    EXPECT_EQ(Value(-3).integerValue(), -3);
    EXPECT_EQ(Value(std::int64_t { 1 } << 40).realValue(), 1099511627776.0);
    EXPECT_EQ(Value(2.5).integerValue(), std::nullopt);
    EXPECT_EQ(Value(false).boolValue(), false);
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after x.
    EXPECT_EQ(Value(std::string("x\0y", 3)).stringValue(), std::string("x\0y", 3));
}

TEST(ValueTest, EqualityComparesTypeAndContentsDeeply)
{
    const Value nested(Dictionary { { "list", Value(Array { Value(1), Value("a") }) } });
    EXPECT_EQ(nested, Value(Dictionary { { "list", Value(Array { Value(1), Value("a") }) } }));
    EXPECT_NE(nested, Value(Dictionary { { "list", Value(Array { Value(1), Value("b") }) } }));
    // Equality is stricter than reading: Value(1) reads as 1.0 but does not equal Value(1.0).
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(""), Value(Data {}));
}

} // namespace
} // namespace platform::plist
