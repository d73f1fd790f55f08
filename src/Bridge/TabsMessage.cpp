/*
 * Turns the JSON payload of a browser extension into tab records. The parse step is strict about
 * the envelope and lenient about the fields of a tab, and it leaves each tab with the extension's
 * own id and no browser. A later step copies those tabs, stamps the browser on them and folds its
 * slot into the id, so that equal ids from two browsers stay apart.
 */
#include "Bridge/TabsMessage.h"

#include "platform/extension/JsonDepth.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A tabs message nests three levels; far deeper payloads are dropped before the parser builds
// one value per level of them.
constexpr std::size_t kMaxDepth = 64;

const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing or wrongly typed field becomes the empty string, so it never costs the tab its place
// in the message.
std::string stringOr(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool boolOr(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Fractional notation such as 1.0 is refused, since the parser stores it as a floating-point
// value.
std::optional<std::int64_t> integer(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so a value from 2^63 up has to be
    // refused here; the cast would turn it negative.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    return value->get<std::int64_t>();
}

// An id outside 0 ... 2^32 - 1 would spill into the slot bits and collide with another browser's tab.
std::optional<std::uint32_t> tabID(const Json& tab)
{
    const auto id = integer(tab, "id");
    if (!id || *id < 0 || *id > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*id);
}

BrowserTab readTab(const Json& tab, std::uint32_t id)
{
    return {
        .id = id,
        .browser = {},
        .title = stringOr(tab, "title"),
        .host = stringOr(tab, "host"),
        .audible = boolOr(tab, "audible"),
        .mic = boolOr(tab, "mic"),
        .windowID = integer(tab, "windowId").value_or(0),
        .active = boolOr(tab, "active"),
    };
}

} // namespace

std::optional<TabsMessage> TabsMessage::parse(std::string_view payload)
{
    if (platform::extension::nestsDeeperThan(payload, kMaxDepth))
        return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which the object check below
    // turns away.
    const Json document = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const Json* type = member(document, "type");
    const Json* browser = member(document, "browser");
    const Json* tabs = member(document, "tabs");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "tabs")
        return std::nullopt;
    if (!browser || !browser->is_string() || !tabs || !tabs->is_array())
        return std::nullopt;

    TabsMessage message;
    message.browser = browser->get<std::string>();
    message.tabs.reserve(tabs->size());
    for (const Json& tab : *tabs) {
        // An entry that is not an object voids the whole message, while an object without a usable
        // id is merely skipped.
        if (!tab.is_object())
            return std::nullopt;
        if (const auto id = tabID(tab))
            message.tabs.push_back(readTab(tab, *id));
    }
    return message;
}

std::vector<BrowserTab> TabsMessage::browserTabs(std::int64_t slot, const std::string& browserID) const
{
    std::vector<BrowserTab> result = tabs;
    for (BrowserTab& tab : result) {
        // The narrowing loses nothing for tabs from parse, which admits only ids that fit 32 bits.
        tab.id = tabKey(slot, static_cast<std::uint32_t>(tab.id));
        tab.browser = browserID;
    }
    return result;
}

std::int64_t TabsMessage::tabKey(std::int64_t slot, std::uint32_t tabID)
{
    // Slot 3 and tab 17 give 3 * 2^32 + 17 = 12884901905.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(slot) << 32) | tabID);
}
