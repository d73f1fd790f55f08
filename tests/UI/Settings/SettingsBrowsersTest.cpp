/*
 * Covers the two browser rows, whose state comes from two independent sources. Tabs delivered
 * through m_bridge make a browser connected in the mixer, while m_safari stands in for Safari and
 * answers, through the event loop, whether the extension is on. The Safari row shows the
 * connection first and falls back to the last answer. The fixture tests therefore read the row
 * directly after bridge changes, but spin the event loop after anything that asks Safari.
 */
#include "SettingsViewFixture.h"

#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/KeyButton.h"
#include "platform/bundle/Bundle.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace settingstest {
namespace {

using namespace modeltest;

TEST(SettingsBrowserTexts, TheSafariRowReadsTheConnectionElseSafarisLastAnswer)
{
    // enabled has three states: on, off, and empty when there is no answer. Empty gives "Not
    // found" and must not be read as off.
    struct Case {
        bool connected;
        std::optional<bool> enabled;
        const char* status;
        const char* sub;
    };
    const Case cases[] = {
        { false, std::nullopt, "Not found",
            "Not found · In Safari › Settings › Developer, turn on Allow unsigned extensions." },
        { false, true, "On, not connected", "On, not connected · Let Varnick run on all websites, then open a page." },
        { false, false, "Off", "Off · Turn on Varnick in Safari › Settings › Extensions." },
        // the connection wins over Safari's answer
        { true, std::nullopt, "Not found", "Connected" },
        { true, false, "Off", "Connected" },
    };
    for (const Case& c : cases) {
        // safariStatus does not take the connection into account. With { true, false } it still
        // says "Off" while the row's line says "Connected".
        EXPECT_EQ(SettingsView::safariStatus(c.enabled), c.status);
        EXPECT_EQ(SettingsView::safariSub(c.connected, c.enabled), c.sub);
    }
    // With no connected browser the line explains how to load the extension; otherwise it joins
    // the names in the order given.
    EXPECT_EQ(SettingsView::chromeSub({}), "Extensions › Developer mode › Load unpacked › pick this folder");
    EXPECT_EQ(SettingsView::chromeSub({ "Brave", "Chrome" }), "Connected: Brave, Chrome");
}

TEST(SettingsBrowserTexts, TheSafariExtensionIsTheBundleIdentifierDotSafari)
{
    // Without an identifier the program's own default is used as the base, and ".safari" is
    // appended in both cases.
    platform::plist::Dictionary info;
    EXPECT_EQ(SettingsView::safariExtensionIDFrom(platform::bundle::Bundle(info)), "com.dorrin.varnick.safari");
    info.insert_or_assign("CFBundleIdentifier", platform::plist::Value(std::string("org.example.mixer")));
    EXPECT_EQ(SettingsView::safariExtensionIDFrom(platform::bundle::Bundle(info)), "org.example.mixer.safari");
}

class SettingsBrowsersTest : public SettingsViewTest {
protected:
    // A row without a second line reads as an empty text, so a comparison fails instead of reading
    // an empty optional.
    QString safariSub() { return rowTitled("Safari")->sub().value_or(""); }
    bool safariLit() { return rowTitled("Safari")->trailing()->findChild<Led*>()->isLit(); }
    bool chromeLit() { return rowTitled("Chrome and others")->trailing()->findChild<Led*>()->isLit(); }
    // Emits Qt's signal by hand, so the return to the program is simulated without depending on
    // the window system. Slots connected directly have run when this returns.
    void activate() { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }
};

TEST_F(SettingsBrowsersTest, ConnectedBrowsersLightTheirRows)
{
    addApp(2001, kChrome, "Chrome", { 21 });
    addApp(2002, kBrave, "Brave", { 22 });
    addApp(2003, kSafari, "Safari", { 23 });
    start();
    view();
    // The three browsers are running by now, but that alone does not count as connected; delivered
    // tabs do.
    EXPECT_FALSE(chromeLit());
    EXPECT_EQ(rowTitled("Chrome and others")->sub(), "Extensions › Developer mode › Load unpacked › pick this folder");

    m_bridge->deliverTabs(kChrome, { makeTab(1, kChrome) });
    m_bridge->deliverTabs(kBrave, { makeTab(2, kBrave) });
    m_bridge->deliverTabs(kSafari, { makeTab(3, kSafari) });
    // Safari has delivered tabs too, yet the list holds two names because Safari has its own row.
    // The assertion also guards the two indexed reads below.
    ASSERT_EQ(mixer().connectedBrowsers().size(), 2u);
    // Built from the mixer's own order, so the test requires the row to follow that order without
    // fixing which browser comes first.
    const QString expected = QStringLiteral("Connected: ") + QString::fromStdString(mixer().connectedBrowsers()[0])
        + ", " + QString::fromStdString(mixer().connectedBrowsers()[1]);
    EXPECT_EQ(rowTitled("Chrome and others")->sub(), expected);
    EXPECT_FALSE(expected.contains("Safari"));
    EXPECT_TRUE(chromeLit());
    EXPECT_EQ(safariSub(), "Connected");
    EXPECT_TRUE(safariLit());

    // With the connection gone the row falls back to Safari's answer. There is none in this test,
    // hence "Not found" and not "Off".
    m_bridge->disconnect(kSafari);
    EXPECT_FALSE(safariLit());
    EXPECT_TRUE(safariSub().startsWith("Not found · "));
}

TEST_F(SettingsBrowsersTest, SafarisAnswerIsAskedWhenTheRowShowsAndOnEveryActivation)
{
    // Set before the window is first asked for, because showing the row already sends a query.
    m_safari->setAnswer(false);
    view();
    // Comparing the optional with false is true only once it holds false. While it is still empty
    // the loop keeps spinning.
    ASSERT_TRUE(testsupport::spinUntil([&] { return view().safariEnabled() == false; }));
    // showing the window also activates the application, which may ask once more
    EXPECT_GE(m_safari->queries(), 1);
    EXPECT_EQ(safariSub(), "Off · Turn on Varnick in Safari › Settings › Extensions.");
    EXPECT_FALSE(safariLit());

    // the user turns the extension on in Safari and comes back
    m_safari->setAnswer(true);
    activate();
    ASSERT_TRUE(testsupport::spinUntil([&] { return view().safariEnabled() == true; }));
    EXPECT_EQ(view().safariStatus(), "On, not connected");
    EXPECT_EQ(safariSub(), "On, not connected · Let Varnick run on all websites, then open a page.");
    EXPECT_FALSE(safariLit());

    // a failed query turns a known state back into none
    m_safari->setAnswer(std::nullopt);
    activate();
    // Here the negation tests for an empty optional. One that holds false would count as present
    // and keep the loop waiting.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !view().safariEnabled(); }));
    EXPECT_EQ(safariSub(), "Not found · In Safari › Settings › Developer, turn on Allow unsigned extensions.");

    // while the window is closed, activations ask nothing
    view().hide();
    // Taken after hiding, so that queries from the earlier activations are already in the count.
    const int asked = m_safari->queries();
    activate();
    EXPECT_EQ(m_safari->queries(), asked);
    view().show();
    // No event loop runs between show() and this line: the query is sent while the window is being
    // shown, and only its answer comes later.
    EXPECT_GT(m_safari->queries(), asked);
}

TEST_F(SettingsBrowsersTest, OnThisSystemSafariIsNotFound)
{
    // Has to stand before view(), since the row asks as soon as it shows.
    const platform::safari::ScopedSafari system(nullptr);
    view();
    // the system's answer is an error: the row stays at its first state
    testsupport::runEventLoop(std::chrono::milliseconds(50));
    // The first state and the state after an error look the same, so there is no change to spin
    // for and the test waits a fixed time instead. The optional must be empty; false would read
    // "Off".
    EXPECT_FALSE(view().safariEnabled());
    EXPECT_EQ(view().safariStatus(), "Not found");
    EXPECT_EQ(safariSub(), "Not found · In Safari › Settings › Developer, turn on Allow unsigned extensions.");
}

TEST_F(SettingsBrowsersTest, TheKeysLeadToTheExtensions)
{
    ASSERT_TRUE(click(key("Open Safari Settings")));
    EXPECT_EQ(
        m_safari->shownPreferences(), std::vector<std::string> { SettingsView::safariExtensionID().toStdString() });

    // the folder is revealed only when it is installed with the program
    const auto installed = platform::bundle::Bundle::mainResource("chrome");
    // The key takes the click even when there is no folder; then nothing is revealed.
    ASSERT_TRUE(click(key("Show Folder")));
    if (installed)
        EXPECT_EQ(m_revealed, std::vector<std::filesystem::path> { *installed });
    else
        EXPECT_TRUE(m_revealed.empty());

    // The place beside the executable where the resource lookup finds the folder. The second click
    // finds it although the first did not, so the lookup has to happen on each click and must not
    // be remembered.
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString() + "/chrome";
    if (!installed) {
        std::filesystem::create_directory(folder);
        ASSERT_TRUE(click(key("Show Folder")));
        std::filesystem::remove(folder);
        EXPECT_EQ(m_revealed, std::vector<std::filesystem::path> { folder });
    }
}

} // namespace
} // namespace settingstest
