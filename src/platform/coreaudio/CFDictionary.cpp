/*
 * Looks up entries by key and expected type: the typed getters go through find and answer null or
 * nothing both for a missing key and for a value of another type.
 */
#include "platform/coreaudio/CFDictionary.h"

namespace platform::coreaudio {

const CFDictionary::Value* CFDictionary::find(const std::string& key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

const std::string* CFDictionary::string(const std::string& key) const
{
    const Value* value = find(key);
    return value ? std::get_if<std::string>(value) : nullptr;
}

std::optional<bool> CFDictionary::boolean(const std::string& key) const
{
    const Value* value = find(key);
    const bool* flag = value ? std::get_if<bool>(value) : nullptr;
    // A stored false comes back as an optional holding false, which tells it from a missing key.
    return flag ? std::optional(*flag) : std::nullopt;
}

const CFDictionary::Array* CFDictionary::array(const std::string& key) const
{
    const Value* value = find(key);
    return value ? std::get_if<Array>(value) : nullptr;
}

} // namespace platform::coreaudio
