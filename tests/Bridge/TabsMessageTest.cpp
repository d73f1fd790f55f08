/*
 * Feeds text to TabsMessage::parse and checks which payloads it accepts and what the accepted ones
 * hold. Tests about single fields build a document with withTabs and pass it through read, so
 * their text is well-formed JSON; tests about broken or odd text call parse directly. Parsed tabs
 * are mostly examined through browserTabs, which takes a slot number and a browser identifier and
 * returns tabs whose ids carry the slot in the upper 32 bits.
 */
#include "Bridge/TabsMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Serializes first so that parse works on text. Invalid UTF-8 can't be tested this way, because
// dump() throws on it.
std::optional<TabsMessage> read(const json& document)
{
    return TabsMessage::parse(document.dump());
}

json withTabs(const json& tabs)
{
    return { { "type", "tabs" }, { "browser", "com.google.Chrome" }, { "tabs", tabs } };
}

TEST(TabsMessage, ReadsEveryFieldOfATab)
{
    const auto message = read(withTabs(json::array({ {
        { "id", 7 },
        { "title", "News" },
        { "host", "news.example" },
        { "audible", true },
        { "mic", true },
        { "windowId", 1234567890123 },
        { "active", true },
        { "favicon", "ignored" },
    } })));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->browser, "com.google.Chrome");
    // The identifier given here differs from the one in the message on purpose: the tabs must
    // carry the argument, not the parsed browser field.
    const std::vector<BrowserTab> tabs = message->browserTabs(2, "com.brave.Browser");
    // Slot 2 with tab id 7 gives 2 * 4294967296 + 7 = 8589934599. The window id is larger than 32
    // bits and must come through whole, while the unknown favicon key leaves no trace.
    const BrowserTab expected {
        .id = (std::int64_t { 2 } << 32) + 7,
        .browser = "com.brave.Browser",
        .title = "News",
        .host = "news.example",
        .audible = true,
        .mic = true,
        .windowID = 1234567890123,
        .active = true,
    };
    EXPECT_EQ(tabs, std::vector<BrowserTab> { expected });
}

TEST(TabsMessage, FieldsOfAnotherTypeTakeTheirDefaults)
{
    const auto message = read(withTabs(json::array({ {
        { "id", 3 },
        { "title", 5 },
        { "host", nullptr },
        { "audible", "yes" },
        { "mic", 1 },
        { "windowId", 2.5 },
        { "active", "true" },
    } })));
    ASSERT_TRUE(message);
    // A default-constructed tab supplies the expected values, so this test follows the defaults in
    // BrowserTab. Slot 0 leaves the id at plain 3.
    BrowserTab expected;
    expected.id = 3;
    expected.browser = "b";
    EXPECT_EQ(message->browserTabs(0, "b"), std::vector<BrowserTab> { expected });
}

TEST(TabsMessage, KeepsOnlyTabsWithAnIdThatFitsBesideTheSlot)
{
    struct Case {
        const char* name;
        json id;
        // Empty when the tab has to be dropped.
        std::optional<std::int64_t> kept;
    };
    // The limit keeps an id from spilling into the slot bits: 4294967295 fills the lower half
    // exactly, 4294967296 would add one to the slot. 7.0 is dumped with its fraction and so is
    // read back as a floating-point number, which is refused although its value is whole.
    const Case cases[] = {
        { "integer", 7, 7 },
        { "string", "7", std::nullopt },
        { "fraction", 7.5, std::nullopt },
        { "whole number written as a fraction", 7.0, std::nullopt },
        { "boolean", true, std::nullopt },
        { "null", nullptr, std::nullopt },
        { "zero", 0, 0 },
        { "largest 32-bit id", 4294967295u, 4294967295 },
        { "past 32 bits", 4294967296u, std::nullopt },
        { "negative", -1, std::nullopt },
        { "past 64 bits", json::parse("18446744073709551615"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second tab, with id 1, shows that a bad id drops only its own tab and neither the
        // message nor its neighbours.
        const auto message = read(withTabs(json::array({ { { "id", c.id } }, { { "id", 1 } } })));
        ASSERT_TRUE(message);
        std::vector<std::int64_t> keys;
        for (const BrowserTab& tab : message->browserTabs(1, "b"))
            keys.push_back(tab.id);
        std::vector<std::int64_t> expected;
        if (c.kept)
            expected.push_back((std::int64_t { 1 } << 32) | *c.kept);
        expected.push_back((std::int64_t { 1 } << 32) | 1);
        EXPECT_EQ(keys, expected);
    }
    const auto missing = read(withTabs(json::array({ json::object() })));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->tabs.empty());
}

TEST(TabsMessage, IgnoresPayloadsThatAreNotTabsMessages)
{
    // A tab with a bad id is merely dropped, but an element of tabs that isn't an object rejects
    // the whole message. The payload with the deep key is well-formed JSON, so its nesting is the
    // only ground for refusing it; it and the run of opening braces must return a result instead
    // of exhausting the stack.
    const std::string payloads[] = {
        "",
        "not json",
        "[1, 2, 3]",
        "\"tabs\"",
        R"({"type": "tabs", "browser": "b", "tabs": []} trailing)",
        R"({"type": "gain", "tabId": 1, "gain": 0.5, "fadeMs": 80})",
        R"({"browser": "b", "tabs": []})",
        R"({"type": ["tabs"], "browser": "b", "tabs": []})",
        R"({"type": "Tabs", "browser": "b", "tabs": []})",
        R"({"type": "tabs", "tabs": []})",
        R"({"type": "tabs", "browser": 7, "tabs": []})",
        R"({"type": "tabs", "browser": "b"})",
        R"({"type": "tabs", "browser": "b", "tabs": {"id": 1}})",
        R"({"type": "tabs", "browser": "b", "tabs": [{"id": 1}, 5]})",
        R"({"type": "tabs", "browser": "b", "tabs": [{"id": 1}, [{"id": 2}]]})",
        "{\"type\": \"tabs\", \"browser\": \"\xff\xfe\", \"tabs\": []}",
        R"({"type": "tabs", "browser": "b", "tabs": [], "deep": )" + std::string(100000, '[') + std::string(100000, ']')
            + "}",
        std::string(1000000, '{'),
    };
    for (const std::string& payload : payloads) {
        // Cut short because the longest payload has a million characters.
        SCOPED_TRACE(payload.substr(0, 80));
        EXPECT_FALSE(TabsMessage::parse(payload));
    }
}

TEST(TabsMessage, AcceptsEmptyTabListsUnknownKeysAndModestNesting)
{
    const auto empty = TabsMessage::parse(R"({"type": "tabs", "browser": "b", "tabs": [], "v": 2})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tabs.empty());

    // The nesting is 23 levels deep: the message, its tabs array, the tab and 20 arrays. The
    // innermost value is a string holding brackets, which are text and not structure.
    const std::string nested = R"({"type": "tabs", "browser": "b", "tabs": [{"id": 1, "x": )" + std::string(20, '[')
        + R"("]{")" + std::string(20, ']') + "}]}";
    const auto message = TabsMessage::parse(nested);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->tabs.size(), 1u);
}

} // namespace
