/*
 * Checks how UpgradeRequest reads the Origin header out of a raw HTTP request head and where it
 * finds the end of that head.
 */
#include "Bridge/UpgradeRequest.h"

#include <gtest/gtest.h>

namespace {

// Each header passed in must bring its own line ending; the last one added here forms the blank
// line that closes the head.
std::string head(const std::string& headers)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:48711\r\n" + headers + "\r\n";
}

TEST(UpgradeRequest, OriginIsTheFirstHeaderNamedOriginInAnyCase)
{
    struct Case {
        const char* name;
        std::string headers;
        std::string origin;
    };
    // A missing header and an empty value both give an empty string. The last case starts with a
    // line ending, which closes the head before its Origin line.
    const Case cases[] = {
        { "capitalised", "Origin: chrome-extension://abc/\r\n", "chrome-extension://abc/" },
        { "lower case", "origin: safari-web-extension://x\r\n", "safari-web-extension://x" },
        { "upper case, no space", "ORIGIN:chrome-extension://y\r\n", "chrome-extension://y" },
        { "surrounding white space", "Origin: \t https://example.com \t\r\n", "https://example.com" },
        { "first of two", "Origin: https://a.example\r\norigin: chrome-extension://b/\r\n", "https://a.example" },
        { "missing", "Upgrade: websocket\r\n", "" },
        { "similar names do not count", "Sec-WebSocket-Origin: chrome-extension://a\r\nOrigins: x\r\n", "" },
        { "empty value", "Origin:\r\n", "" },
        { "after the blank line", "\r\nOrigin: chrome-extension://a\r\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpgradeRequest::origin(head(c.headers)), c.origin);
    }
    // The first line is the request line, so it doesn't count even when it looks like a header.
    EXPECT_EQ(UpgradeRequest::origin("Origin: chrome-extension://request-line/\r\n\r\n"), "");
}

TEST(UpgradeRequest, HeadEndsAtTheFirstBlankLine)
{
    EXPECT_FALSE(UpgradeRequest::headLength("GET / HTTP/1.1\r\nHost: x\r\n"));
    // The request line has 14 characters and the two line endings 4, which makes 18; the two bytes
    // after them are not part of the head.
    EXPECT_EQ(UpgradeRequest::headLength("GET / HTTP/1.1\r\n\r\n\x81\x05"), 18u);
}

} // namespace
