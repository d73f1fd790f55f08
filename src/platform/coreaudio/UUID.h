#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform::coreaudio {

// A universally unique identifier, as the hardware layer names taps and devices with.
class UUID {
public:
    // A new random (version 4) identifier.
    static UUID random();

    // The standard 36-character form: upper-case hexadecimal digits and four hyphens.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    bool operator==(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

} // namespace platform::coreaudio
