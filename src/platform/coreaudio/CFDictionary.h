#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::coreaudio {

// A small dictionary value: string keys, with booleans, strings and arrays of dictionaries as
// values, enough to describe an aggregate device.
class CFDictionary {
public:
    using Array = std::vector<CFDictionary>;
    using Value = std::variant<bool, std::string, Array>;

    CFDictionary() = default;
    CFDictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
        : m_entries(entries)
    {
    }

    void set(const std::string& key, Value value) { m_entries.insert_or_assign(key, std::move(value)); }

    const Value* find(const std::string& key) const;
    const std::string* string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    const Array* array(const std::string& key) const;

    std::size_t size() const { return m_entries.size(); }
    const std::map<std::string, Value>& entries() const { return m_entries; }

    bool operator==(const CFDictionary&) const = default;

private:
    std::map<std::string, Value> m_entries;
};

// Keys of an aggregate device description.
inline constexpr char kAudioAggregateDeviceNameKey[] = "name";
inline constexpr char kAudioAggregateDeviceUIDKey[] = "uid";
inline constexpr char kAudioAggregateDeviceMainSubDeviceKey[] = "master";
inline constexpr char kAudioAggregateDeviceIsPrivateKey[] = "private";
inline constexpr char kAudioAggregateDeviceIsStackedKey[] = "stacked";
inline constexpr char kAudioAggregateDeviceTapAutoStartKey[] = "tapautostart";
inline constexpr char kAudioAggregateDeviceSubDeviceListKey[] = "subdevices";
inline constexpr char kAudioAggregateDeviceTapListKey[] = "taps";
// Keys of one entry of the sub-device list and of the tap list.
inline constexpr char kAudioSubDeviceUIDKey[] = "uid";
inline constexpr char kAudioSubTapUIDKey[] = "uid";
inline constexpr char kAudioSubTapDriftCompensationKey[] = "drift";

} // namespace platform::coreaudio
