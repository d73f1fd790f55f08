/*
 * Tests UpdateChecker from its pure helpers (version order, feed parsing, os-release parsing) up
 * to whole checks against a local HTTP server. In a whole check the feed is fetched, its version
 * compared with the bundle's, a change handed to the start callback, and a notification shown
 * unless updateNotified already names that version. The bundle, the defaults and the fake
 * notification server are shared with the checker, so a test steers it by changing them between
 * checks. What a test wants start to see, such as updateURL, has to be in place before start.
 */
#include "Services/UpdateChecker.h"
#include "Services/HttpTestServer.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/notifications/FakeNotificationServer.h"
#include "platform/notifications/PrivateSessionBus.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace {

using namespace std::chrono_literals;
using platform::bundle::Bundle;
using platform::defaults::UserDefaults;
using platform::notifications::UserNotificationCenter;
using testsupport::FakeNotificationServer;
using testsupport::HttpTestServer;
using testsupport::TempDir;
using Info = UpdateChecker::Info;

::testing::Environment* const bus = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateSessionBus);

TEST(UpdateCheckerVersions, ComparesNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Pieces between dots compare as integers, a missing piece counts 0, and a piece that is not
    // wholly a number counts 0 as well. So 2.1b3 reads as 2.0: older than 2.1, and 2.1.1 is newer
    // than it. A number too large for the integer also falls to 0 instead of the maximum, which is
    // why the twenty nines are not newer than 1.
    const Case cases[] = {
        { "1.0.0", "1.0.0", false },
        { "1.2.0", "1.2", false },
        { "1.2", "1.2.0", false },
        { "1.10", "1.9", true },
        { "1.9", "1.10", false },
        { "2.1b3", "2.1", false },
        { "2.1", "2.1b3", false },
        { "2.1.1", "2.1b3", true },
        { "2.b3", "2.0", false },
        { "1..2", "1.2", false },
        { "1.0", "", true },
        { "", "0", false },
        { "007.1", "7.0", true },
        // Number characters that are not ASCII digits do not read as an integer: the piece counts 0.
        { "\u0663.0", "1.0", false },
        { "1.0", "\u0663.0", true },
        { "1.5\u00bd", "1.4", false },
        { "99999999999999999999", "1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateCheckerFeed, DecodesTheFeedDocument)
{
    struct Case {
        const char* json;
        bool decodes;
        const char* version;
        std::optional<std::string> minOS;
    };
    // A missing min_os and a null one both decode to nullopt, while an empty string is kept as an
    // empty string. A min_os of the wrong type rejects the whole document rather than just that
    // field, and version and url are required.
    const Case cases[] = {
        { R"({"version":"2.1","url":"https://x.org/d","min_os":"14.4","extra":1})", true, "2.1", "14.4" },
        { R"({"version":"2.1","url":"https://x.org/d"})", true, "2.1", std::nullopt },
        { R"({"version":"2.1","url":"https://x.org/d","min_os":null})", true, "2.1", std::nullopt },
        { R"({"version":"2.1","url":"https://x.org/d","min_os":""})", true, "2.1", "" },
        { R"({"version":"2.1","url":"https://x.org/d","min_os":14})", false, "", std::nullopt },
        { R"({"version":2.1,"url":"https://x.org/d"})", false, "", std::nullopt },
        { R"({"version":"2.1"})", false, "", std::nullopt },
        { R"(["2.1","https://x.org/d"])", false, "", std::nullopt },
        { R"({"version":"2.1","url":)", false, "", std::nullopt },
        { "", false, "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto feed = UpdateChecker::Feed::decode(c.json);
        ASSERT_EQ(feed.has_value(), c.decodes);
        // Documents that are meant to be rejected end here, since there is no feed to look into.
        if (!feed)
            continue;
        EXPECT_EQ(feed->version, c.version);
        EXPECT_EQ(feed->url, "https://x.org/d");
        EXPECT_EQ(feed->minOS, c.minOS);
    }
}

TEST(UpdateCheckerSystem, ReadsTheVersionOfOsRelease)
{
    const std::pair<const char*, const char*> cases[] = {
        { "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0" },
        { "VERSION_ID=22.04\nID=ubuntu\n", "22.4.0" },
        { "VERSION_ID='3.19.1'\n", "3.19.1" },
        { "VERSION_ID=\"1.2.3.4\"\n", "1.2.3" },
        { "ID=arch\n", "0.0.0" },
        { "VERSION_ID=rolling\n", "0.0.0" },
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(UpdateChecker::osVersion(text), version) << text;
    // The version of the machine running the tests is unknown here, so only its shape is checked;
    // regex_match demands that the whole string fits.
    EXPECT_TRUE(std::regex_match(UpdateChecker::thisOS(), std::regex(R"(\d+\.\d+\.\d+)"))) << UpdateChecker::thisOS();
}

// Holds one checker with everything it depends on. Members are built in the order declared and
// destroyed in reverse, so config must precede defaults, which takes its path, and the checker
// must come after the three objects passed to it.
class UpdateCheckerTest : public ::testing::Test {
public:
    UpdateCheckerTest()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Varnick"));
        setAppVersion("1.9");
    }

    // Assigns a new value to the same Bundle object the checker was given, so a version set after
    // start still counts at the next check.
    void setAppVersion(const std::string& version)
    {
        bundle = Bundle(platform::plist::Dictionary {
            { "CFBundleShortVersionString", version }, { "CFBundleDisplayName", "Varnick" } });
    }

    void serveFeed(const QByteArray& body, int status = 200) { http.respond(feedPath, { status, body }); }

    void start()
    {
        checker.start(http.url(QString::fromLatin1(feedPath)),
            [this](const std::optional<Info>& info) { published.push_back(info); });
    }

    // Waits in the event loop until the check reports back. The completion has to be called even
    // when no request is made, because tests also use this before start and while checking is
    // disabled. A failed ASSERT leaves only this helper, not the calling test.
    void checkNow()
    {
        bool finished = false;
        checker.check([&] { finished = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return finished; }));
    }

    // Counts 0 while there is no server. Replacing the server with emplace starts the count
    // afresh.
    size_t shownCount() const { return notifications ? notifications->shown().size() : 0; }

    const QByteArray feedPath = "/version.json";
    HttpTestServer http;
    TempDir config;
    UserDefaults defaults { "com.dorrin.varnick.test", config.path() };
    Bundle bundle { platform::plist::Dictionary {} };
    // Optional so that a test can take the notification service away and bring it back.
    std::optional<FakeNotificationServer> notifications { std::in_place };
    UserNotificationCenter center;
    UpdateChecker checker { defaults, bundle, center };
    std::vector<std::optional<Info>> published;
};

TEST_F(UpdateCheckerTest, PublishesAndAnnouncesOnlyANewerVersion)
{
    struct Case {
        const char* name;
        std::string app;
        QByteArray feed;
        int status;
        // With nullopt the case expects complete silence: nothing published, shown or stored. Its
        // title and body are then never read.
        std::optional<Info> expected;
        const char* title;
        const char* body;
    };
    const QUrl download("https://varnick.example/download");
    // The 304, 203 and 404 cases all carry a well-formed, newer 3.0, so the status alone makes
    // them fail: only 200 is accepted over HTTP. A min_os of 9999.0 does not hide the update; it
    // is still published, with the last field of Info false and a different notification text. An
    // empty min_os sets no requirement.
    const Case cases[] = {
        { "equal", "1.9", R"({"version":"1.9","url":"https://varnick.example/download"})", 200, std::nullopt, "", "" },
        { "longer but equal", "1.2", R"({"version":"1.2.0","url":"https://varnick.example/download"})", 200,
            std::nullopt, "", "" },
        { "newer by number", "1.9", R"({"version":"1.10","url":"https://varnick.example/download"})", 200,
            Info { "1.10", download, std::nullopt, true }, "Varnick 1.10 is out", "Click to download." },
        { "letters", "2.1", R"({"version":"2.1b3","url":"https://varnick.example/download"})", 200, std::nullopt, "",
            "" },
        { "system too old", "1.9", R"({"version":"2.0","url":"https://varnick.example/download","min_os":"9999.0"})",
            200, Info { "2.0", download, "9999.0", false }, "Varnick 2.0 needs a newer macOS",
            "Varnick 2.0 runs on macOS 9999.0 or later." },
        { "system recent enough", "1.9", R"({"version":"2.0","url":"https://varnick.example/download","min_os":"1.0"})",
            200, Info { "2.0", download, "1.0", true }, "Varnick 2.0 is out", "Click to download." },
        { "empty min_os", "1.9", R"({"version":"2.0","url":"https://varnick.example/download","min_os":""})", 200,
            Info { "2.0", download, "", true }, "Varnick 2.0 is out", "Click to download." },
        { "not modified", "1.9", R"({"version":"3.0","url":"https://varnick.example/download"})", 304, std::nullopt, "",
            "" },
        { "other success", "1.9", R"({"version":"3.0","url":"https://varnick.example/download"})", 203, std::nullopt,
            "", "" },
        { "not found", "1.9", R"({"version":"3.0","url":"https://varnick.example/download"})", 404, std::nullopt, "",
            "" },
        { "bad json", "1.9", R"({"version":"3.0","url":)", 200, std::nullopt, "", "" },
        { "url that is no url", "1.9", R"({"version":"3.0","url":"http://exa mple.org/get it"})", 200, std::nullopt, "",
            "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own checker, as one that remembers the previous result would publish
        // a change or stay quiet depending on the order of the cases.
        UpdateChecker fresh(defaults, bundle, center);
        std::vector<std::optional<Info>> changes;
        fresh.start(
            http.url(QString::fromLatin1(feedPath)), [&](const std::optional<Info>& info) { changes.push_back(info); });
        // Set after start on purpose of the comparison at check time. In the "letters" case 2.1b3
        // reads as 2.0, which is not newer than 2.1 but would be newer than the 1.9 left by the
        // case before.
        setAppVersion(c.app);
        serveFeed(c.feed, c.status);
        // Several cases offer 2.0, and without this the later ones would find it already announced
        // and show nothing.
        defaults.remove("updateNotified");
        // The notification server lives through all cases, so only the difference counts.
        const size_t shownBefore = shownCount();

        bool finished = false;
        fresh.check([&] { finished = true; });
        ASSERT_TRUE(testsupport::spinUntil([&] { return finished; }));

        EXPECT_EQ(fresh.available(), c.expected);
        if (!c.expected) {
            EXPECT_TRUE(changes.empty());
            EXPECT_EQ(shownCount(), shownBefore);
            EXPECT_EQ(defaults.stringValue("updateNotified"), std::nullopt);
            continue;
        }
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], c.expected);
        // Must hold before back() is used below, which needs a non-empty list.
        ASSERT_EQ(shownCount(), shownBefore + 1);
        EXPECT_EQ(notifications->shown().back().summary.toStdString(), c.title);
        EXPECT_EQ(notifications->shown().back().body.toStdString(), c.body);
        EXPECT_EQ(defaults.stringValue("updateNotified"), c.expected->version);
    }
}

TEST_F(UpdateCheckerTest, SameVersionAgainChangesNothingAndUpdatingClearsIt)
{
    start();
    serveFeed(R"({"version":"2.0","url":"https://varnick.example/download"})");
    checkNow();
    checkNow();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(shownCount(), 1u);
    // Two requests show that the second check really fetched the feed; it stayed quiet because the
    // version was unchanged.
    EXPECT_EQ(http.requestsTo(feedPath).size(), 2u);

    // The feed still offers 2.0, which is no longer newer than the running version. The earlier
    // offer is withdrawn by publishing nullopt, without a notification.
    setAppVersion("2.0");
    checkNow();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published.back(), std::nullopt);
    EXPECT_EQ(checker.available(), std::nullopt);
    EXPECT_EQ(shownCount(), 1u);
}

TEST_F(UpdateCheckerTest, AVersionIsAnnouncedOncePerUserAcrossLaunches)
{
    // Stands for an earlier launch that already announced 2.0. This holds back only the
    // notification: the version is still published, so the callback learns of it.
    defaults.set("updateNotified", "2.0");
    start();
    serveFeed(R"({"version":"2.0","url":"https://varnick.example/download"})");
    checkNow();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(shownCount(), 0u);

    serveFeed(R"({"version":"2.1","url":"https://varnick.example/download"})");
    checkNow();
    EXPECT_EQ(shownCount(), 1u);
    EXPECT_EQ(defaults.stringValue("updateNotified"), "2.1");
}

// updateNotified may be written only once a notification was really shown. If a failed attempt
// were recorded, the version would be taken for announced although the user saw nothing.
TEST_F(UpdateCheckerTest, AnnouncementThatFailsIsTriedAtTheNextChange)
{
    struct Case {
        const char* name;
        std::function<void(UpdateCheckerTest&)> breakNotifications;
    };
    const Case cases[] = {
        { "no notification service", [](UpdateCheckerTest& t) { t.notifications.reset(); } },
        { "request refused", [](UpdateCheckerTest& t) { t.notifications->refuseNotifications(); } },
        { "notifications off", [](UpdateCheckerTest& t) { t.checker.setNotify(false); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case broke and lets shownCount start from 0 again, as all cases
        // share one fixture.
        notifications.emplace();
        checker.setNotify(true);
        defaults.remove("updateNotified");
        published.clear();
        start();
        c.breakNotifications(*this);
        serveFeed(R"({"version":"2.0","url":"https://varnick.example/download"})");
        checkNow();
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(defaults.stringValue("updateNotified"), std::nullopt);

        notifications.emplace();
        checker.setNotify(true);
        // Offers 2.1 rather than 2.0 again, because the next attempt is expected with a change of
        // version, not with a repeated check.
        serveFeed(R"({"version":"2.1","url":"https://varnick.example/download"})");
        checkNow();
        EXPECT_EQ(shownCount(), 1u);
        EXPECT_EQ(defaults.stringValue("updateNotified"), "2.1");
    }
}

TEST_F(UpdateCheckerTest, ChecksOnlyWhileEnabledAndStarted)
{
    serveFeed(R"({"version":"2.0","url":"https://varnick.example/download"})");
    // Neither this check, before start, nor the one made while disabled may reach the server, yet
    // both must finish.
    checkNow();
    checker.setEnabled(false);
    start();
    checkNow();
    EXPECT_TRUE(http.requestsTo(feedPath).empty());
    EXPECT_TRUE(published.empty());

    checker.setEnabled(true);
    checkNow();
    // Exactly one request: the two earlier checks were dropped, not saved up, and enabling needs
    // no second start.
    EXPECT_EQ(http.requestsTo(feedPath).size(), 1u);
    EXPECT_EQ(published.size(), 1u);
}

// The one test that waits for real time: the first check is due 8 s after start, not before.
TEST_F(UpdateCheckerTest, TheFirstCheckComesEightSecondsAfterStart)
{
    serveFeed(R"({"version":"2.0","url":"https://varnick.example/download"})");
    // Runs from just before start, so the time measured cannot come out shorter than the checker's
    // own delay.
    QElapsedTimer sinceStart;
    sinceStart.start();
    start();

    // This wait is meant to time out. Stopping at 7.5 s leaves half a second of margin before the
    // check is due.
    EXPECT_FALSE(testsupport::spinUntil([&] { return !http.requestsTo(feedPath).empty(); }, 7500ms));
    ASSERT_TRUE(testsupport::spinUntil([&] { return published.size() == 1; }, 5s));
    EXPECT_GE(sinceStart.elapsed(), 8000);
    EXPECT_EQ(http.requestsTo(feedPath).size(), 1u);
    // An unexpected nullopt turns into an empty version here and fails the comparison instead of
    // breaking the access.
    EXPECT_EQ(published.front().value_or(Info {}).version, "2.0");
}

TEST_F(UpdateCheckerTest, StartTakesTheFeedFromUpdateURLWhenItParses)
{
    const QUrl builtIn = http.url(QString::fromLatin1(feedPath));
    struct Case {
        std::optional<std::string> updateURL;
        QUrl expected;
    };
    // A updateURL that is missing, empty or invalid (a space in the host) falls back to the
    // address passed to start.
    const Case cases[] = {
        { std::nullopt, builtIn },
        { "https://mirror.example/version.json", QUrl("https://mirror.example/version.json") },
        { "http://exa mple.org/version.json", builtIn },
        { "", builtIn },
    };
    for (const auto& c : cases) {
        if (c.updateURL)
            defaults.set("updateURL", *c.updateURL);
        else
            defaults.remove("updateURL");
        // The address is chosen inside start, so the default must be set or removed first.
        // Starting the same checker again has to take up the new address and leave a valid timer.
        start();
        EXPECT_EQ(checker.feed(), c.expected) << c.updateURL.value_or("(none)");
        ASSERT_NE(checker.timer(), nullptr);
        EXPECT_TRUE(checker.timer()->isValid());
        // 86400 s is 24 hours, the time between repeated checks.
        EXPECT_EQ(checker.timer()->interval(), std::chrono::milliseconds(86400s));
    }
}

TEST_F(UpdateCheckerTest, AFileFeedHasNoStatusAndIsAccepted)
{
    const auto file = config / "version.json";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the check reads it.
    std::ofstream(file) << R"({"version":"2.0","url":"https://varnick.example/download"})";
    // Goes through updateURL as a file URL. Such a reply carries no HTTP status, so the rule that
    // only 200 counts must not reject it.
    defaults.set("updateURL", QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString());
    start();
    checkNow();
    ASSERT_TRUE(checker.available().has_value());
    EXPECT_EQ(checker.available()->version, "2.0");
}

} // namespace
