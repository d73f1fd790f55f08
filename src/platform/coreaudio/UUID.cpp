/*
 * Makes version 4 identifiers from the kernel's random bytes and prints them in the standard
 * hexadecimal form.
 */
#include "platform/coreaudio/UUID.h"

#include <stdexcept>
#include <sys/random.h>

namespace platform::coreaudio {

UUID UUID::random()
{
    UUID uuid;
    std::size_t filled = 0;
    // getrandom may hand over fewer bytes than asked, so the loop goes on at `filled`.
    while (filled < uuid.m_bytes.size()) {
        const auto got = ::getrandom(uuid.m_bytes.data() + filled, uuid.m_bytes.size() - filled, 0);
        if (got < 0)
            throw std::runtime_error("no random numbers for a UUID");
        filled += static_cast<std::size_t>(got);
    }
    // Byte 6 carries the version in its high nibble, so 0xab becomes 0x4b; byte 8 carries the
    // variant in its top two bits.
    uuid.m_bytes[6] = static_cast<std::uint8_t>((uuid.m_bytes[6] & 0x0f) | 0x40);
    uuid.m_bytes[8] = static_cast<std::uint8_t>((uuid.m_bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::string UUID::uuidString() const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[m_bytes[i] >> 4];
        text += kDigits[m_bytes[i] & 0x0f];
    }
    return text;
}

} // namespace platform::coreaudio
