/*
 * Checks the conversion of mode lists to JSON text with encodeModes and back with decodeModes.
 * Both return an optional, and both treat the list as a unit: one value that can't be written or
 * read leaves no result at all. Writing is tested for its exact bytes, reading for tolerance of
 * harmless variations and refusal of real flaws, and a round trip ties the two together.
 */
#include "Core/ModeCoding.h"
#include "Core/Defaults.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ModeCoding, WritesCompactJsonInFieldOrder)
{
    const std::vector<Mode> modes {
        { "normal", "Normal", 0.3, {}, std::nullopt },
        { "user/1", "Focus", std::nullopt,
            { { "com.apple.mail", { 1.0, true } }, { "com.spotify.client", { 0.4, false } } },
            AppSetting { 0.5, false } },
    };
    // The text is compared byte for byte: slashes are escaped, whole numbers lose their fraction
    // (1.0 becomes 1), and absent optionals leave out their key. The applications appear in key
    // order because they come from a std::map.
    EXPECT_EQ(encodeModes(modes),
        R"([{"id":"normal","name":"Normal","duckLevel":0.3,"apps":{}},)"
        R"({"id":"user\/1","name":"Focus","apps":{"com.apple.mail":{"volume":1,"muted":true},)"
        R"("com.spotify.client":{"volume":0.4,"muted":false}},"others":{"volume":0.5,"muted":false}}])");
    EXPECT_EQ(encodeModes({}), "[]");
}

TEST(ModeCoding, AbsentLevelAndOthersAreLeftOut)
{
    const auto bytes = encodeModes({ Mode { "m", "M", std::nullopt, {}, std::nullopt } });
    ASSERT_TRUE(bytes);
    // ordered_json keeps the keys as they stand in the text. The plain json type would sort them
    // and hide a wrong order.
    const auto object = nlohmann::ordered_json::parse(*bytes).at(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "name", "apps" }));
}

TEST(ModeCoding, RoundTripsEveryValue)
{
    // The added values are hard to write: 0.1 + 0.2 and 1.0 / 3.0 need up to 17 digits to return
    // unchanged, and the name mixes Korean with quotes, a line break and both slashes. Since -0.0
    // equals 0.0, the comparison doesn't show whether the sign survives.
    std::vector<Mode> modes = Defaults::modes();
    modes.push_back(Mode { "5E0A1C2D-0000-4000-8000-000000000001", "집중 \"모드\"\n/\\", 0.1 + 0.2,
        { { "com.apple.Music", { 1e-7, false } }, { "a/b", { 2.0, true } }, { "zero", { -0.0, false } } },
        AppSetting { 1.0 / 3.0, true } });
    modes.push_back(Mode { "big", "Big", 1e300, { { "x", { 123456789.0, false } } }, std::nullopt });
    const auto bytes = encodeModes(modes);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeModes(*bytes), modes);
}

TEST(ModeCoding, NonFiniteNumbersCannotBeEncoded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no notation for NaN or infinity. Every place that holds a number gets one, and each
    // mode is paired with a valid one to show that the list fails as a whole.
    const Mode cases[] = {
        { "a", "A", nan, {}, std::nullopt },
        { "b", "B", 0.3, { { "x", { nan, false } } }, std::nullopt },
        { "c", "C", 0.3, {}, AppSetting { inf, false } },
        { "d", "D", -inf, {}, std::nullopt },
    };
    for (const Mode& mode : cases)
        EXPECT_FALSE(encodeModes({ Defaults::modes()[0], mode })) << mode.id;
}

TEST(ModeCoding, InvalidUtf8IsReplacedRatherThanLosingTheList)
{
    const auto bytes = encodeModes({ Mode { "m", "bad \xff name", std::nullopt, {}, std::nullopt } });
    ASSERT_TRUE(bytes);
    const auto modes = decodeModes(*bytes);
    ASSERT_TRUE(modes);
    // The three bytes are U+FFFD, the replacement character. Only writing is this lenient:
    // decodeModes refuses an invalid byte, as the flaw cases show.
    EXPECT_EQ(modes->at(0).name, "bad \xEF\xBF\xBD name");
}

TEST(ModeCoding, ReadsWhatOtherWritersMayWrite)
{
    // Covers keys in another order, unknown keys, null for an absent optional, exponents (4E-1 is
    // 0.4) and whole numbers where a double is stored.
    const std::string json = R"( [ {"apps": {"com.apple.Music": {"muted": false, "extra": [1], "volume": 4E-1}},
        "others": null, "duckLevel": null, "name": "N", "colour": "red", "id": "x"},
        {"id": "y", "name": "Y", "duckLevel": 1, "apps": {}, "others": {"volume": 0, "muted": true}} ] )";
    const std::vector<Mode> expected {
        { "x", "N", std::nullopt, { { "com.apple.Music", { 0.4, false } } }, std::nullopt },
        { "y", "Y", 1.0, {}, AppSetting { 0.0, true } },
    };
    EXPECT_EQ(decodeModes(json), expected);
    // An empty list is a success and must stay distinct from the empty optional that stands for
    // failure.
    EXPECT_EQ(decodeModes("[]"), std::vector<Mode> {});
}

TEST(ModeCoding, AnyFlawFailsTheWholeList)
{
    // Valid as a list element, so the cases that include it fail through what is added to it, or
    // through the missing brackets when it stands alone.
    const std::string good = R"({"id":"a","name":"A","apps":{}})";
    // Null is allowed for duckLevel and others, but not for the name, the apps or a volume. 1e400
    // is valid JSON yet overflows a double, and the long run of brackets must fail without
    // exhausting the stack.
    const std::string cases[] = {
        "",
        "not json",
        "[" + good + "] trailing",
        "[" + good + ",]",
        good,
        "[" + good + ", 3]",
        "[" + good + R"(, {"id":"b","name":"B"}])",
        R"([{"name":"A","apps":{}}])",
        R"([{"id":"a","apps":{}}])",
        R"([{"id":7,"name":"A","apps":{}}])",
        R"([{"id":"a","name":null,"apps":{}}])",
        R"([{"id":"a","name":"A","apps":[]}])",
        R"([{"id":"a","name":"A","apps":null}])",
        R"([{"id":"a","name":"A","duckLevel":"0.3","apps":{}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"volume":1}}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"muted":true}}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"volume":1,"muted":1}}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"volume":"1","muted":true}}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"volume":null,"muted":true}}}])",
        R"([{"id":"a","name":"A","apps":{"x":true}}])",
        R"([{"id":"a","name":"A","apps":{},"others":[]}])",
        R"([{"id":"a","name":"A","apps":{},"others":{"volume":1}}])",
        R"([{"id":"a","name":"A","duckLevel":1e400,"apps":{}}])",
        R"([{"id":"a","name":"A","apps":{"x":{"volume":NaN,"muted":true}}}])",
        "[{\"id\":\"\xff\",\"name\":\"A\",\"apps\":{}}]",
        std::string(100000, '['),
    };
    for (const std::string& json : cases)
        EXPECT_EQ(decodeModes(json), std::nullopt) << json.substr(0, 80);
}

} // namespace
