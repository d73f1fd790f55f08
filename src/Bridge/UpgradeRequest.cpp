/*
 * Scans the raw bytes of an HTTP request head without a full parser: one function tells when the
 * head is complete, the other picks the origin out of it.
 */
#include "Bridge/UpgradeRequest.h"

#include <algorithm>
#include <cctype>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The four-iterator comparison also checks the length, so "origins" does not match. The cast is
// needed because tolower is undefined for negative char values.
bool namesOrigin(std::string_view name)
{
    constexpr std::string_view origin = "origin";
    return std::equal(name.begin(), name.end(), origin.begin(), origin.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::optional<std::size_t> UpgradeRequest::headLength(std::string_view buffer)
{
    constexpr std::string_view end = "\r\n\r\n";
    const auto at = buffer.find(end);
    if (at == std::string_view::npos)
        return std::nullopt;
    // "GET / HTTP/1.1" followed directly by the blank line is found at 14 and gives 18.
    return at + end.size();
}

std::string UpgradeRequest::origin(std::string_view head)
{
    // The first line is the request line; header lines follow until the blank line.
    auto lineEnd = head.find('\n');
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 1);
        lineEnd = head.find('\n');
        std::string_view line = head.substr(0, lineEnd);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        const auto colon = line.find(':');
        // Splitting at the first colon leaves later ones, as before a port, in the value.
        if (colon != std::string_view::npos && namesOrigin(line.substr(0, colon)))
            return std::string(trimmed(line.substr(colon + 1)));
    }
    return {};
}
