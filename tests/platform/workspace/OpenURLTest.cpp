/*
 * Opens mailto: addresses while a test handler stands in for the desktop's, and checks which of
 * the two, handler or installed opener, gets each address.
 */
#include "platform/workspace/OpenURL.h"

#include "support/UrlHandler.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::UrlHandler;

TEST(OpenURL, TheDesktopOpensAddressesThatParse)
{
    // what the desktop would open for mailto: addresses
    UrlHandler mail(QStringLiteral("mailto"));
    EXPECT_TRUE(platform::workspace::openURL("mailto:hello@example.org"));
    ASSERT_EQ(mail.urls.size(), 1u);
    EXPECT_EQ(mail.urls.front(), QUrl("mailto:hello@example.org"));

    // The space and the bad escape %zz keep the address from parsing, so the call fails and the
    // handler's count stays at 1.
    EXPECT_FALSE(platform::workspace::openURL("mailto:a b%zz"));
    EXPECT_EQ(mail.urls.size(), 1u);
}

TEST(OpenURL, AnInstalledOpenerReplacesTheDesktops)
{
    // what the desktop would open for mailto: addresses
    UrlHandler mail(QStringLiteral("mailto"));
    std::vector<std::string> opened;
    {
        // Lives only for this block, because it writes to a local by reference.
        const platform::workspace::ScopedURLOpener installed([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        EXPECT_TRUE(platform::workspace::openURL("mailto:x@example.org"));
    }
    EXPECT_EQ(opened, std::vector<std::string> { "mailto:x@example.org" });
    EXPECT_TRUE(mail.urls.empty());
}

} // namespace
