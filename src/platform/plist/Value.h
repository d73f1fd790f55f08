#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// Property-list values: what user defaults and the Info.plist hold.
namespace platform::plist {

class Value;

using Data = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

enum class Type { boolean, integer, real, string, data, date, array, dictionary };

// One value of one of the eight property-list types. Typed reads give nothing for another type, with
// one widening: an integer also reads as a real. A real never reads as an integer (it would lose its
// fraction) and a boolean is not a number. Values of different types are never equal (1 != 1.0).
class Value {
public:
    Value(bool value)
        : m_storage(value)
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t))) Value(T value)
        : m_storage(static_cast<std::int64_t>(value))
    {
    }
    Value(double value)
        : m_storage(value)
    {
    }
    Value(std::string value)
        : m_storage(std::move(value))
    {
    }
    Value(std::string_view value)
        : m_storage(std::string(value))
    {
    }
    Value(const char* value)
        : m_storage(std::string(value))
    {
    }
    Value(plist::Data value)
        : m_storage(std::move(value))
    {
    }
    Value(plist::Date value)
        : m_storage(value)
    {
    }
    Value(plist::Array value)
        : m_storage(std::move(value))
    {
    }
    Value(plist::Dictionary value)
        : m_storage(std::move(value))
    {
    }

    Type type() const { return static_cast<Type>(m_storage.index()); }
    bool is(Type type) const { return this->type() == type; }

    std::optional<bool> boolValue() const { return get<bool>(); }
    std::optional<std::int64_t> integerValue() const { return get<std::int64_t>(); }
    std::optional<double> realValue() const;
    std::optional<std::string> stringValue() const { return get<std::string>(); }
    std::optional<plist::Data> dataValue() const { return get<plist::Data>(); }
    std::optional<plist::Date> dateValue() const { return get<plist::Date>(); }
    std::optional<plist::Array> arrayValue() const { return get<plist::Array>(); }
    std::optional<plist::Dictionary> dictionaryValue() const { return get<plist::Dictionary>(); }

    // Calls the visitor with the held value as bool, std::int64_t, double, std::string, Data, Date,
    // Array or Dictionary.
    template <class Visitor> decltype(auto) visit(Visitor&& visitor) const
    {
        return std::visit(std::forward<Visitor>(visitor), m_storage);
    }

    bool operator==(const Value& other) const = default;

private:
    template <class T> std::optional<T> get() const
    {
        if (const T* held = std::get_if<T>(&m_storage))
            return *held;
        return std::nullopt;
    }

    // The alternatives follow the order of Type.
    std::variant<bool, std::int64_t, double, std::string, plist::Data, plist::Date, plist::Array, plist::Dictionary>
        m_storage;
};

} // namespace platform::plist
