// Deterministic random inputs for the reader of extension messages: mutations of real messages,
// random JSON built from the message's own keys, and random bytes. Every input must be read without
// a crash, and whatever is accepted must make sound tab keys.
#include "Bridge/TabBridge.h"
#include "Bridge/TabsMessage.h"
#include "BridgeTestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace bridgetest;
using nlohmann::json;

// The sanitizers slow the reader down about thirty times; fewer inputs keep the run short.
#ifdef VARNICK_SANITIZED
constexpr int kIterations = 15000;
#else
// The minimum counts at the end of the first test scale with this number: a twentieth of 60000 is
// 3000, of 15000 it is 750.
constexpr int kIterations = 60000;
#endif

// Produces the inputs from one seeded engine, so a run with the same seed and standard library
// repeats the same sequence. Adding or reordering a draw changes every input after it.
class Inputs {
public:
    explicit Inputs(std::uint64_t seed)
        : m_random(seed)
    {
    }

    std::string next()
    {
        switch (below(4)) {
        case 0:
            return mutated(seedMessage());
        case 1:
            return randomJson(0).dump();
        case 2:
            return randomMessage().dump();
        default:
            return randomBytes(below(200));
        }
    }

private:
    // The distribution includes both ends, hence bound - 1. The bound must be at least 1, since 0
    // would wrap round to the largest size_t.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_random); }

    // The second id, 4294967295, is the largest that fits the lower 32 bits of a tab key, so
    // mutations start right at the edge.
    std::string seedMessage()
    {
        return tabsMessage("com.google.Chrome",
            json::array({
                { { "id", 7 }, { "title", "News" }, { "host", "news.example" }, { "audible", true }, { "mic", false },
                    { "windowId", 1 }, { "active", true } },
                { { "id", 4294967295u }, { "title", "Last" } },
            }));
    }

    std::string randomBytes(std::size_t count)
    {
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i)
            bytes += static_cast<char>(below(256));
        return bytes;
    }

    // Applies one to four edits. An erase can remove the whole text, and the loop then stops,
    // because below() cannot draw a position from an empty string.
    std::string mutated(std::string text)
    {
        const std::size_t steps = 1 + below(4);
        for (std::size_t i = 0; i < steps && !text.empty(); ++i) {
            const std::size_t at = below(text.size());
            switch (below(5)) {
            case 0:
                text[at] = static_cast<char>(below(256));
                break;
            case 1:
                // With 10 characters and at = 6, below(4) + 1 removes 1 to 4 of them and so never
                // reaches past the end.
                text.erase(at, below(text.size() - at) + 1);
                break;
            case 2:
                text.insert(at, randomBytes(1 + below(8)));
                break;
            case 3:
                text.insert(at, text.substr(at, below(text.size() - at) + 1));
                break;
            default:
                // Opens an array or object without closing it, which leaves the parser with
                // unbalanced nesting.
                text.insert(at, below(2) ? "[" : "{\"id\":");
                break;
            }
        }
        return text;
    }

    json randomScalar()
    {
        // Includes the neighbours 4294967295 and 4294967296 on either side of the 32-bit limit,
        // and the largest signed and unsigned 64-bit values. Strings must be valid UTF-8, because
        // dump() throws on anything else.
        static const json scalars[] = {
            "tabs",
            "gain",
            "com.google.Chrome",
            "",
            "\xc3\xa9",
            0,
            7,
            -1,
            4294967295u,
            4294967296u,
            9223372036854775807,
            json::parse("18446744073709551615"),
            0.5,
            -0.0,
            1e308,
            true,
            false,
            nullptr,
        };
        return scalars[below(std::size(scalars))];
    }

    json randomJson(int depth)
    {
        static const char* const keys[]
            = { "type", "browser", "tabs", "id", "title", "host", "audible", "mic", "windowId", "active", "x" };
        // Beyond depth 4 there are only scalars, which bounds the recursion. Above that, one value
        // in three is a scalar anyway.
        if (depth > 4 || below(3) == 0)
            return randomScalar();
        if (below(2)) {
            json array = json::array();
            for (std::size_t i = below(5); i > 0; --i)
                array.push_back(randomJson(depth + 1));
            return array;
        }
        json object = json::object();
        // A key drawn twice overwrites its earlier value, so an object can end up with fewer
        // members than were drawn.
        for (std::size_t i = below(6); i > 0; --i)
            object[keys[below(std::size(keys))]] = randomJson(depth + 1);
        return object;
    }

    // Mostly well-formed messages: type and browser are each right at least seven times in eight.
    // This takes many inputs past the first checks and into the reading of the tabs.
    json randomMessage()
    {
        json tabs = json::array();
        for (std::size_t i = below(6); i > 0; --i) {
            json tab = below(8) ? randomJson(1) : randomScalar();
            // Half of the objects get an id from the scalar list, as randomJson seldom makes a
            // usable one by itself.
            if (tab.is_object() && below(2))
                tab["id"] = randomScalar();
            tabs.push_back(tab);
        }
        return { { "type", below(8) ? json("tabs") : randomScalar() },
            { "browser", below(8) ? json("b") : randomScalar() }, { "tabs", tabs } };
    }

    std::mt19937_64 m_random;
};

TEST(TabsMessageFuzz, ReadsAnyInputAndMakesSoundKeys)
{
    Inputs inputs(0x5eed);
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < kIterations; ++i) {
        const std::string input = inputs.next();
        const auto message = TabsMessage::parse(input);
        if (!message) {
            ++refused;
            continue;
        }
        ++accepted;
        // Slot 5 gives a pattern to look for in the upper half: id 7 must become 5 * 4294967296 +
        // 7 = 21474836487, which shifts back to 5 and masks back to 7.
        const std::vector<BrowserTab> tabs = message->browserTabs(5, "b");
        ASSERT_EQ(tabs.size(), message->tabs.size());
        for (std::size_t t = 0; t < tabs.size(); ++t) {
            ASSERT_EQ(tabs[t].id >> 32, 5) << input;
            ASSERT_EQ(tabs[t].id & 0xFFFFFFFF, message->tabs[t].id) << input;
            // An id outside 32 bits would spill into the slot; adding 4294967296, for instance,
            // would turn slot 5 into 6 and point at another browser's tab.
            ASSERT_GE(message->tabs[t].id, 0) << input;
            ASSERT_LE(message->tabs[t].id, 0xFFFFFFFF) << input;
        }
    }
    // Both kinds of input were exercised.
    EXPECT_GT(accepted, kIterations / 20);
    EXPECT_GT(refused, kIterations / 20);
}

TEST(TabsMessageFuzz, TheBridgeStaysUpThroughRandomPayloads)
{
    Recorder recorder;
    TabBridge bridge(port(40));
    recorder.attach(bridge);
    bridge.start();
    Client client;
    ASSERT_TRUE(client.open(port(40)));

    Inputs inputs(0xb41d6e);
    // Text and binary frames alternate, since the bridge reads both kinds as messages.
    for (int i = 0; i < 400; ++i) {
        const std::string payload = inputs.next();
        if (i % 2)
            client.sendBinary(payload);
        else
            client.send(payload);
    }
    // Messages on one connection are handled in order, so once this one is reported all 400 before
    // it have been read. Its id is not in the scalar list, which keeps random tabs from passing
    // for it.
    client.send(tabsMessage("sentinel", json::array({ { { "id", 4242424242u } } })));
    // A random message may have identified the connection already, so the browser name is not
    // checked. The cast to 32 bits drops the slot and leaves the id.
    ASSERT_TRUE(spinUntil([&] {
        return !recorder.tabs.empty() && recorder.tabs.back().second.size() == 1
            && static_cast<std::uint32_t>(recorder.tabs.back().second[0].id) == 4242424242u;
    }));
    EXPECT_TRUE(client.isConnected());
}

} // namespace
