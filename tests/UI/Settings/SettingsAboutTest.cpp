/*
 * Exercises the version and contact rows of the settings window at two levels. The plain tests
 * call static functions of SettingsView with hand-made values, so every combination can be tried
 * without a window. The fixture tests then feed an update to the mixer or click a key, and read
 * the row or the opened addresses that result. Those addresses gather in m_opened in click order
 * over a whole test, so a comparison with the full list also shows that nothing else was opened.
 */
#include "SettingsViewFixture.h"

#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/KeyButton.h"
#include "platform/bundle/Bundle.h"

namespace settingstest {
namespace {

using Key = SettingsView::VersionRow::Key;

TEST(SettingsVersionRow, TheRowFollowsTheKnownUpdateAndTheCheckSwitch)
{
    // The last field, not a comparison of version numbers, decides between "is out" and "needs
    // macOS"; the optional text before it is only the system version to name.
    const UpdateChecker::Info runs { "1.4", QUrl("https://example.org/1.4"), std::nullopt, true };
    const UpdateChecker::Info needs { "2.0", QUrl("https://example.org/2.0"), "15.0", false };
    const UpdateChecker::Info needsUnnamed { "2.1", QUrl("https://example.org/2.1"), std::nullopt, false };
    // An empty sub means that the row has no second line at all, which is not the same as an empty
    // text.
    struct Case {
        QString version;
        std::optional<UpdateChecker::Info> update;
        bool checks;
        QString title;
        std::optional<QString> sub;
        Key key;
    };
    // The privacy key fills the place as long as no update is known. An update that runs here
    // swaps it for the download key, and one that does not run leaves no key, since a download
    // would be of no use.
    const Case cases[] = {
        { "1.2.0", std::nullopt, true, "Varnick 1.2.0", "Up to date", Key::privacy },
        { "1.2.0", std::nullopt, false, "Varnick 1.2.0", std::nullopt, Key::privacy },
        { "1.2.0", runs, true, "Varnick 1.2.0", "New version 1.4 is out", Key::download },
        { "1.2.0", needs, true, "Varnick 1.2.0", "Varnick 2.0 needs macOS 15.0", Key::none },
        { "1.2.0", needsUnnamed, true, "Varnick 1.2.0", "Varnick 2.1 needs macOS ", Key::none },
        // no version string in the Info.plist
        { "", std::nullopt, true, "Varnick ", "Up to date", Key::privacy },
    };
    for (const Case& c : cases) {
        const auto row = SettingsView::versionRow(c.version, c.update, c.checks);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.sub, c.sub) << c.title.toStdString();
        EXPECT_EQ(row.key, c.key) << c.title.toStdString();
    }
}

TEST(SettingsContact, TheInfoPlistsAddressUnlessItIsEmptyOrNotAText)
{
    // With an empty dictionary the result is the built-in address. It serves as the expected value
    // below, so the test does not fix the address itself.
    const QString builtIn = SettingsView::contactFrom(platform::bundle::Bundle(platform::plist::Dictionary {}));
    EXPECT_TRUE(builtIn.contains('@'));
    // Only an empty text or a value of another type falls back. The spaces around the first
    // address come back untouched, so contactFrom must not trim.
    const std::pair<platform::plist::Value, QString> cases[] = {
        { platform::plist::Value(" help@example.org "), " help@example.org " },
        { platform::plist::Value(""), builtIn },
        { platform::plist::Value(42), builtIn },
    };
    for (const auto& [value, expected] : cases) {
        platform::plist::Dictionary info { { "VKContactEmail", value } };
        EXPECT_EQ(SettingsView::contactFrom(platform::bundle::Bundle(info)), expected);
    }
}

class SettingsAboutTest : public SettingsViewTest { };

TEST_F(SettingsAboutTest, TheVersionRowShowsTheRunningVersionAndFollowsTheMixer)
{
    // Read with the same empty fallback as the "Varnick " case above, so the comparison holds
    // whether or not the test program's bundle has a version.
    const QString version
        = QString::fromStdString(platform::bundle::Bundle::main().string("CFBundleShortVersionString").value_or(""));
    ASSERT_TRUE(versionRow());
    EXPECT_EQ(versionRow()->title(), "Varnick " + version);
    EXPECT_EQ(versionRow()->sub(), "Up to date");
    EXPECT_TRUE(shownNamed<KeyButton>("Privacy policy"));

    // The row is asked for again after each change, so the test does not depend on the same row
    // object staying in place.
    mixer().setUpdate(UpdateChecker::Info { "9.1", QUrl("https://example.org/get?v=9.1"), std::nullopt, true });
    EXPECT_EQ(versionRow()->sub(), "New version 9.1 is out");
    EXPECT_FALSE(shownNamed<KeyButton>("Privacy policy"));
    ASSERT_TRUE(click(key("Download Varnick 9.1")));
    EXPECT_EQ(m_opened, std::vector<std::string> { "https://example.org/get?v=9.1" });

    mixer().setUpdate(UpdateChecker::Info { "9.2", QUrl("https://example.org/9.2"), "99.0", false });
    EXPECT_EQ(versionRow()->sub(), "Varnick 9.2 needs macOS 99.0");
    EXPECT_FALSE(shownNamed<KeyButton>("Privacy policy"));
    EXPECT_FALSE(shownNamed<KeyButton>("Download Varnick 9.2"));
}

TEST_F(SettingsAboutTest, DownloadOpensOnlyWebPagesFromTheFeed)
{
    // The key is present and takes the click for these addresses too; the scheme is checked only
    // when the page would be opened. Three clicks must therefore leave m_opened empty.
    for (const char* address : { "file:///home/user/run.desktop", "smb://host/share", "javascript:alert(1)" }) {
        mixer().setUpdate(UpdateChecker::Info { "3.0", QUrl(address), std::nullopt, true });
        ASSERT_TRUE(click(key("Download Varnick 3.0"))) << address;
    }
    EXPECT_TRUE(m_opened.empty());
    // Plain http passes as well as https, so the rule is about web pages and not about encryption.
    mixer().setUpdate(UpdateChecker::Info { "3.0", QUrl("http://example.org/3.0"), std::nullopt, true });
    ASSERT_TRUE(click(key("Download Varnick 3.0")));
    EXPECT_EQ(m_opened, std::vector<std::string> { "http://example.org/3.0" });
}

TEST_F(SettingsAboutTest, PrivacyAndWriteOpenTheirAddresses)
{
    ASSERT_TRUE(click(key("Privacy policy")));
    ASSERT_TRUE(click(key("Write to " + SettingsView::contact())));
    EXPECT_EQ(m_opened,
        (std::vector<std::string> {
            SettingsView::privacyPage().toStdString(), "mailto:" + SettingsView::contact().toStdString() }));
    EXPECT_TRUE(SettingsView::privacyPage().startsWith("https://"));
    EXPECT_EQ(rowTitled("Contact")->sub(), SettingsView::contact() + " · English or Korean");
}

} // namespace
} // namespace settingstest
