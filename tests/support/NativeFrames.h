#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// The 4-byte length of a native-messaging frame, in the machine's byte order.
inline std::string nativeFrameHeader(std::uint32_t length)
{
    std::string header(sizeof(length), '\0');
    std::memcpy(header.data(), &length, sizeof(length));
    return header;
}

inline std::string nativeFrame(std::string_view payload)
{
    return nativeFrameHeader(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// Takes the first complete frame's payload off the front of the buffer.
inline std::optional<std::string> takeNativeFrame(std::string& buffer)
{
    std::uint32_t length = 0;
    if (buffer.size() < sizeof(length))
        return std::nullopt;
    std::memcpy(&length, buffer.data(), sizeof(length));
    if (buffer.size() < sizeof(length) + length)
        return std::nullopt;
    std::string payload = buffer.substr(sizeof(length), length);
    buffer.erase(0, sizeof(length) + length);
    return payload;
}

} // namespace testsupport
