/*
 * Tests the XML property list writer and parser against each other and against fixed texts.
 * roundTrip() writes a value, parses the text and hands back the result for comparison, while the
 * layout and the accepted and rejected inputs are checked with literal documents. Further tests
 * cover the nesting limit, text that has no XML form, and canWriteXml(), which must give the
 * writer's verdict and reason without writing.
 */
#include "platform/plist/XmlCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::plist {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string document(const std::string& body)
{
    return std::string(kHeader) + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

Data everyByte()
{
    Data bytes;
    // The counter is an int because an 8-bit one would wrap before reaching 256. 256 bytes are 85
    // groups of three and one left over, so base64 padding is exercised too.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

Value roundTrip(const Value& value)
{
    std::string error;
    const auto text = writeXml(value, &error);
    EXPECT_TRUE(text) << error;
    const auto back = text ? parseXml(*text, &error) : std::nullopt;
    EXPECT_TRUE(back) << error << "\n" << text.value_or("");
    return back.value_or(Value("not read back"));
}

TEST(XmlCodecTest, EveryTypeRoundTrips)
{
    const Date someDate = Date {} + 1700000000s;
    // The numbers sit at the edges: the limits of a 64-bit integer, 0.1, which has no exact binary
    // form, and the largest and smallest positive doubles. The whole real has to come back as a
    // real, not an integer. XML parsers turn a raw carriage return into a line feed, so the string
    // with line breaks survives only if the writer escapes it.
    const Value value(Dictionary {
        { "true", Value(true) },
        { "false", Value(false) },
        { "min", Value(std::numeric_limits<std::int64_t>::min()) },
        { "max", Value(std::numeric_limits<std::int64_t>::max()) },
        { "tenth", Value(0.1) },
        { "huge", Value(1.7976931348623157e308) },
        { "tiny", Value(4.9e-324) },
        { "whole real", Value(3.0) },
        { "infinity", Value(-std::numeric_limits<double>::infinity()) },
        { "empty string", Value("") },
        { "markup & breaks", Value("<a href=\"x\">&amp;</a>\r\n\tend\r") },
        { "보통", Value("집중 영화") },
        { "bytes", Value(everyByte()) },
        { "no bytes", Value(Data {}) },
        { "date", Value(someDate) },
        { "before 1970", Value(Date {} - 86400s * 365 * 30) },
        { "empty array", Value(Array {}) },
        { "empty dict", Value(Dictionary {}) },
        { "nested", Value(Array { Value(Dictionary { { "x", Value(Array { Value(1), Value("two") }) } }) }) },
        { "", Value("empty key") },
    });
    EXPECT_EQ(roundTrip(value), value);
    EXPECT_EQ(roundTrip(Value("a bare root")), Value("a bare root"));
}

TEST(XmlCodecTest, DatesKeepWholeSecondsAndNaNStaysNaN)
{
    const Date date = Date {} + 1700000000s;
    EXPECT_EQ(roundTrip(Value(date + 999ms)), Value(date));
    // Fractions are cut to the earlier second, also before 1970: half a second before the epoch
    // becomes one second before it, not the epoch itself.
    EXPECT_EQ(roundTrip(Value(Date {} - 500ms)), Value(Date {} - 1s));
    // NaN differs from itself, so comparing the values would fail even after a correct round trip.
    EXPECT_TRUE(std::isnan(*roundTrip(Value(std::nan(""))).realValue()));
}

TEST(XmlCodecTest, WritesTheStandardLayout)
{
    const Value value(Dictionary {
        { "a", Value(Array { Value(1), Value(true) }) },
        { "b", Value(Data { 0, 1, 2 }) },
        { "c", Value(Date {} + 978307200s) },
        { "d", Value(Dictionary {}) },
        { "e", Value(0.25) },
        { "f", Value("x<y") },
    });
    // The bytes 0, 1, 2 become AAEC in base64, on a line indented no deeper than the data tag
    // itself.
    EXPECT_EQ(writeXml(value),
        document("<dict>\n"
                 "\t<key>a</key>\n"
                 "\t<array>\n"
                 "\t\t<integer>1</integer>\n"
                 "\t\t<true/>\n"
                 "\t</array>\n"
                 "\t<key>b</key>\n"
                 "\t<data>\n"
                 "\tAAEC\n"
                 "\t</data>\n"
                 "\t<key>c</key>\n"
                 "\t<date>2001-01-01T00:00:00Z</date>\n"
                 "\t<key>d</key>\n"
                 "\t<dict/>\n"
                 "\t<key>e</key>\n"
                 "\t<real>0.25</real>\n"
                 "\t<key>f</key>\n"
                 "\t<string>x&lt;y</string>\n"
                 "</dict>"));
}

TEST(XmlCodecTest, ReadsTheFormsOtherWritersUse)
{
    // White space inside data and around an integer is skipped, a plus sign is accepted, and 1 in
    // a real element gives a real. The cdata string is put together from a CDATA section, a space
    // and two references, of which &#x48; is H.
    const std::string text = "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<plist version=\"1.0\"><dict>"
                             "<key>data</key><data>\n\t\tAA\n\t\tEC\n\t</data>"
                             "<key>int</key><integer> +42 </integer>"
                             "<key>real</key><real>1</real>"
                             "<key>inf</key><real>+infinity</real>"
                             "<key>cdata</key><string><![CDATA[<raw>]]> &#x48;&amp;</string>"
                             "<key>empty</key><string/>"
                             "<key>date</key><date>2024-02-29T23:59:59Z</date>"
                             "</dict></plist>";
    std::string error;
    const auto value = parseXml(text, &error);
    ASSERT_TRUE(value) << error;
    const Dictionary expected {
        { "data", Value(Data { 0, 1, 2 }) },
        { "int", Value(42) },
        { "real", Value(1.0) },
        { "inf", Value(std::numeric_limits<double>::infinity()) },
        { "cdata", Value("<raw> H&") },
        { "empty", Value("") },
        { "date", Value(Date {} + 1709251199s) },
    };
    EXPECT_EQ(*value, Value(expected));
}

struct Malformed {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Malformed.
void PrintTo(const Malformed& malformed, std::ostream* out)
{
    *out << malformed.name;
}

class MalformedInputTest : public ::testing::TestWithParam<Malformed> { };

TEST_P(MalformedInputTest, IsRejectedWithAReason)
{
    std::string error;
    EXPECT_FALSE(parseXml(GetParam().text, &error));
    EXPECT_FALSE(error.empty());
}

// Each entity holds ten of the one before: expanded, the string would be 3 * 10^11 characters.
std::string entityBomb()
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a0 \"lol\">";
    // a1 expands to 30 characters, a2 to 300; the last round defines a11, the entity the string
    // refers to.
    for (int i = 1; i < 12; ++i) {
        std::string references;
        for (int j = 0; j < 10; ++j)
            references += "&a" + std::to_string(i - 1) + ";";
        text += "<!ENTITY a" + std::to_string(i) + " \"" + references + "\">";
    }
    return text + "]><plist><string>&a11;</string></plist>";
}

// Several cases sit just past an edge: 9223372036854775808 is one more than the largest 64-bit
// integer, 2023 has no 29 February, and hour 24 follows the last valid one. The lambda at the end
// supplies the test names.
INSTANTIATE_TEST_SUITE_P(XmlCodecTest, MalformedInputTest,
    ::testing::Values(Malformed { "empty", "" }, Malformed { "not_xml", "just text" },
        Malformed { "truncated", "<plist><dict><key>a</key><str" },
        Malformed { "unclosed", "<plist><array><string>x</string></plist>" },
        Malformed { "wrong_root", "<dict><key>a</key><true/></dict>" }, Malformed { "empty_plist", "<plist></plist>" },
        Malformed { "two_values", "<plist><true/><false/></plist>" },
        Malformed { "content_after", "<plist><true/></plist><plist/>" },
        Malformed { "unknown_element", "<plist><float>1</float></plist>" },
        Malformed { "key_without_value", "<plist><dict><key>a</key></dict></plist>" },
        Malformed { "value_without_key", "<plist><dict><string>a</string></dict></plist>" },
        Malformed { "text_in_dict", "<plist><dict>stray<key>a</key><true/></dict></plist>" },
        Malformed { "element_in_string", "<plist><string>a<b/></string></plist>" },
        Malformed { "text_in_true", "<plist><true>yes</true></plist>" },
        Malformed { "integer_letters", "<plist><integer>12a</integer></plist>" },
        Malformed { "integer_overflow", "<plist><integer>9223372036854775808</integer></plist>" },
        Malformed { "integer_fraction", "<plist><integer>1.5</integer></plist>" },
        Malformed { "empty_integer", "<plist><integer/></plist>" },
        Malformed { "real_letters", "<plist><real>one</real></plist>" },
        Malformed { "real_overflow", "<plist><real>1e999</real></plist>" },
        Malformed { "bad_base64", "<plist><data>AA!=</data></plist>" },
        Malformed { "bad_day", "<plist><date>2023-02-29T00:00:00Z</date></plist>" },
        Malformed { "bad_hour", "<plist><date>2023-02-01T24:00:00Z</date></plist>" },
        Malformed { "date_without_zone", "<plist><date>2023-02-01T10:00:00</date></plist>" },
        Malformed { "date_beyond_clock", "<plist><date>9999-01-01T00:00:00Z</date></plist>" },
        Malformed { "entity_expansion", entityBomb() }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

std::string nested(int levels)
{
    std::string text = "<plist>";
    for (int i = 0; i < levels; ++i)
        text += "<array>";
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</plist>";
}

// The innermost array is already one level, so the loop wraps it levels - 1 times: 3 gives an
// empty array inside an array inside an array, matching nested(3).
Value nestedValue(int levels)
{
    Value value(Array {});
    for (int i = 1; i < levels; ++i)
        value = Value(Array { value });
    return value;
}

TEST(XmlCodecTest, NestingIsLimitedBothWays)
{
    EXPECT_EQ(parseXml(nested(kMaxDepth)), nestedValue(kMaxDepth));
    EXPECT_FALSE(parseXml(nested(kMaxDepth + 1)));
    // Input this deep has to end in a refusal as well, not in an exhausted stack.
    EXPECT_FALSE(parseXml(nested(200000)));
    EXPECT_TRUE(writeXml(nestedValue(kMaxDepth)));
    EXPECT_FALSE(writeXml(nestedValue(kMaxDepth + 1)));
}

TEST(XmlCodecTest, RefusesToWriteWhatCannotBeReadBack)
{
    // XML 1.0 cannot hold control characters such as 0x07 even as a character reference, and it
    // excludes U+FFFE, the noncharacter here. The last two cases put the bad text in a key and
    // deep inside containers, so checking the root alone is not enough.
    const Value cases[] = {
        Value("bell\a"),
        Value("\xff\xfe not UTF-8"),
        Value("noncharacter \xef\xbf\xbe"),
        Value(Dictionary { { "key\x01", Value(1) } }),
        Value(Array { Value(1), Value(Dictionary { { "deep", Value("\x1b[0m") } }) }),
    };
    for (const auto& value : cases) {
        std::string error;
        EXPECT_FALSE(writeXml(value, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Encodes without checking, so surrogates come out as three bytes that strict UTF-8 forbids.
// U+00E9 takes the second branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
std::string utf8(char32_t c)
{
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// The check without writing must refuse exactly what the writer refuses, with the same reason: as a
// string value, as a key, and at the nesting limit.
TEST(XmlCodecTest, TheCheckAgreesWithTheWriter)
{
    std::vector<std::string> texts;
    // every code point of the first two planes (surrogates encoded as they would be), samples above
    for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x20000 ? 1 : 0x101)
        texts.push_back("a" + utf8(c));
    // Steps of 0x101 from 0x20000 last land on 0x10FFF1, so the highest code point is added by
    // hand.
    texts.push_back(utf8(0x10FFFF));
    // Broken in different ways: overlong forms, a value past 0x10FFFF, continuation bytes without
    // a lead, sequences cut short and bytes that never start a character.
    for (const char* malformed : { "\xC0\x80", "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\x80", "\xC3",
             "a\xE2\x82", "\xF8\x88\x80\x80\x80", "\xFF", "\xC3\xA9\xA9" })
        texts.push_back(malformed);

    std::vector<std::string> disagreements;
    for (const std::string& text : texts) {
        std::string written, checked, writtenKey, checkedKey;
        const bool writes = writeXml(Value(text), &written).has_value();
        const bool passes = canWriteXml(Value(text), &checked);
        // The writer needs a dictionary to show how it treats a key; the check takes the key and
        // its value directly.
        const bool keyWrites = writeXml(Value(Dictionary { { text, Value(1) } }), &writtenKey).has_value();
        const bool keyPasses = canWriteXml(text, Value(1), &checkedKey);
        if (writes != passes || written != checked || keyWrites != keyPasses || writtenKey != checkedKey)
            disagreements.push_back(text);
    }
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " texts, the first "
                                       << ::testing::PrintToString(disagreements.front());

    for (const int depth : { kMaxDepth - 1, kMaxDepth, kMaxDepth + 1 }) {
        SCOPED_TRACE(depth);
        std::string written;
        std::string checked;
        EXPECT_EQ(canWriteXml(nestedValue(depth), &checked), writeXml(nestedValue(depth), &written).has_value());
        EXPECT_EQ(checked, written);
        // The check gets key and value apart while the writer gets them in a dictionary, so
        // agreement at the limit means the check allows for the dictionary around them.
        EXPECT_EQ(
            canWriteXml("key", nestedValue(depth)), writeXml(Dictionary { { "key", nestedValue(depth) } }).has_value());
    }
}

} // namespace
} // namespace platform::plist
