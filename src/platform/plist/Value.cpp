/*
 * Supplies the typed read that accepts two stored types; integers beyond 2^53 in magnitude may be
 * rounded.
 */
#include "platform/plist/Value.h"

namespace platform::plist {

std::optional<double> Value::realValue() const
{
    if (const auto* real = std::get_if<double>(&m_storage))
        return *real;
    if (const auto* integer = std::get_if<std::int64_t>(&m_storage))
        return static_cast<double>(*integer);
    return std::nullopt;
}

} // namespace platform::plist
