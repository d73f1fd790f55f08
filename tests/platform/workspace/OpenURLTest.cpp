#include "platform/workspace/OpenURL.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Receives what the desktop would open for mailto: addresses.
class MailProgram : public QObject {
    Q_OBJECT

public:
    MailProgram() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailProgram() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(OpenURL, TheDesktopOpensAddressesThatParse)
{
    MailProgram mail;
    EXPECT_TRUE(platform::workspace::openURL("mailto:hello@example.org"));
    ASSERT_EQ(mail.urls.size(), 1u);
    EXPECT_EQ(mail.urls.front(), QUrl("mailto:hello@example.org"));

    EXPECT_FALSE(platform::workspace::openURL("mailto:a b%zz"));
    EXPECT_EQ(mail.urls.size(), 1u);
}

TEST(OpenURL, AnInstalledOpenerReplacesTheDesktops)
{
    MailProgram mail;
    std::vector<std::string> opened;
    {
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

#include "OpenURLTest.moc"
