#include "Core/ModeCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

// Written objects keep the key order of the stored form; read objects need no order, and the ordered
// object finds each key by a linear search, which would make a large file load in quadratic time.
using Json = nlohmann::ordered_json;
using ReadJson = nlohmann::json;

namespace {

namespace Key {
constexpr const char* id = "id";
constexpr const char* name = "name";
constexpr const char* duckLevel = "duckLevel";
constexpr const char* apps = "apps";
constexpr const char* others = "others";
constexpr const char* volume = "volume";
constexpr const char* muted = "muted";
} // namespace Key

// Integral values are written without a fraction ("1", not "1.0"), as the platform's encoder does;
// below 2^53 the integer holds the double exactly.
std::optional<Json> encodeNumber(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        return Json(static_cast<std::int64_t>(number));
    return Json(number);
}

std::optional<Json> encodeSetting(const AppSetting& setting)
{
    const auto volume = encodeNumber(setting.volume);
    if (!volume)
        return std::nullopt;
    Json object = Json::object();
    object[Key::volume] = *volume;
    object[Key::muted] = setting.muted;
    return object;
}

std::optional<Json> encodeMode(const Mode& mode)
{
    Json object = Json::object();
    object[Key::id] = mode.id;
    object[Key::name] = mode.name;
    if (mode.duckLevel) {
        const auto level = encodeNumber(*mode.duckLevel);
        if (!level)
            return std::nullopt;
        object[Key::duckLevel] = *level;
    }
    Json apps = Json::object();
    auto& entries = apps.get_ref<Json::object_t&>();
    entries.reserve(mode.apps.size());
    for (const auto& [bundleID, setting] : mode.apps) {
        auto encoded = encodeSetting(setting);
        if (!encoded)
            return std::nullopt;
        // appended without a search: the keys of a map are unique already
        entries.emplace_back(bundleID, std::move(*encoded));
    }
    object[Key::apps] = std::move(apps);
    if (mode.others) {
        auto others = encodeSetting(*mode.others);
        if (!others)
            return std::nullopt;
        object[Key::others] = std::move(*others);
    }
    return object;
}

// The platform's encoder escapes every slash; '/' can only occur inside strings here.
std::string escapeSlashes(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

const ReadJson* member(const ReadJson& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<double> decodeNumber(const ReadJson* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<AppSetting> decodeSetting(const ReadJson& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto volume = decodeNumber(member(object, Key::volume));
    const ReadJson* muted = member(object, Key::muted);
    if (!volume || !muted || !muted->is_boolean())
        return std::nullopt;
    return AppSetting { *volume, muted->get<bool>() };
}

bool isAbsent(const ReadJson* value)
{
    return !value || value->is_null();
}

std::optional<Mode> decodeMode(const ReadJson& object)
{
    if (!object.is_object())
        return std::nullopt;
    const ReadJson* id = member(object, Key::id);
    const ReadJson* name = member(object, Key::name);
    const ReadJson* apps = member(object, Key::apps);
    if (!id || !id->is_string() || !name || !name->is_string() || !apps || !apps->is_object())
        return std::nullopt;

    Mode mode { id->get<std::string>(), name->get<std::string>(), std::nullopt, {}, std::nullopt };
    if (const ReadJson* level = member(object, Key::duckLevel); !isAbsent(level)) {
        mode.duckLevel = decodeNumber(level);
        if (!mode.duckLevel)
            return std::nullopt;
    }
    for (const auto& [bundleID, value] : apps->items()) {
        auto setting = decodeSetting(value);
        if (!setting)
            return std::nullopt;
        mode.apps[bundleID] = *setting;
    }
    if (const ReadJson* others = member(object, Key::others); !isAbsent(others)) {
        mode.others = decodeSetting(*others);
        if (!mode.others)
            return std::nullopt;
    }
    return mode;
}

} // namespace

std::optional<std::string> encodeModes(const std::vector<Mode>& modes)
{
    Json array = Json::array();
    for (const Mode& mode : modes) {
        auto encoded = encodeMode(mode);
        if (!encoded)
            return std::nullopt;
        array.push_back(std::move(*encoded));
    }
    // invalid UTF-8 in a name becomes U+FFFD instead of failing the whole list
    return escapeSlashes(array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<std::vector<Mode>> decodeModes(std::string_view json)
{
    // without exceptions, malformed bytes parse to a discarded value, which is not an array
    const ReadJson array = ReadJson::parse(json, nullptr, false);
    if (!array.is_array())
        return std::nullopt;
    std::vector<Mode> modes;
    modes.reserve(array.size());
    for (const ReadJson& object : array) {
        auto mode = decodeMode(object);
        if (!mode)
            return std::nullopt;
        modes.push_back(std::move(*mode));
    }
    return modes;
}
