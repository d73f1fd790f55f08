#include "Services/Reporting.h"
#include "Services/AnalyticsClient.h"
#include "Services/CrashClient.h"
#include "Services/EnvelopeReader.h"
#include "Services/HttpTestServer.h"
#include "platform/bundle/Bundle.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using nlohmann::json;
using platform::bundle::Bundle;
using testsupport::HttpTestServer;
using testsupport::parseEnvelope;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class ReportingTest : public ::testing::Test {
protected:
    ReportingTest()
    {
        Reporting::enabled = [this] { return allowed; };
        Reporting::bundle = [this]() -> const Bundle& { return info; };
    }

    ~ReportingTest() override
    {
        allowed = false;
        Reporting::apply();
        Reporting::enabled = [] { return false; };
        Reporting::bundle = []() -> const Bundle& { return Bundle::main(); };
    }

    std::string dsn() const { return "http://pubkey@127.0.0.1:" + std::to_string(server.port()) + "/5"; }

    void configure(bool withDSN, bool withAppID)
    {
        platform::plist::Dictionary values { { "CFBundleIdentifier", "com.dorrin.varnick" },
            { "CFBundleShortVersionString", "1.0.0" }, { "CFBundleVersion", "1" } };
        if (withDSN)
            values.emplace("VKCrashReportDSN", dsn());
        if (withAppID)
            values.emplace("VKTelemetryAppID", "APP-ID");
        info = Bundle(values);
    }

    // The analytics client as a previous run of reports left it, so that anything passing the gate
    // would be sent.
    void analyticsAlreadyRunning() { AnalyticsClient::shared().initialize({ "APP-ID", false }); }

    // Sends a marker of its own in the same batch as anything the gate let through, and returns the
    // other signals of that batch.
    std::vector<json> batchWithMarker()
    {
        const std::string marker = "marker." + std::to_string(++markers);
        AnalyticsClient::shared().signal(marker, {});
        AnalyticsClient::shared().flush();
        std::vector<json> batch;
        const auto holdsMarker = [&] {
            for (const auto& request : server.requestsTo(analyticsPath)) {
                batch = json::parse(request.body.toStdString()).get<std::vector<json>>();
                const auto found = std::find_if(
                    batch.begin(), batch.end(), [&](const json& signal) { return signal["type"] == marker; });
                if (found != batch.end()) {
                    lastMarker = *found;
                    batch.erase(found);
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(testsupport::spinUntil(holdsMarker));
        return batch;
    }

    std::vector<std::string> typesBeforeMarker()
    {
        std::vector<std::string> types;
        for (const auto& signal : batchWithMarker())
            types.push_back(signal["type"]);
        return types;
    }

    // Turns reports off and waits for the crash client's closing session, so that nothing of this
    // run arrives later.
    void turnOff()
    {
        const bool crashRunning = CrashClient::shared().isEnabled();
        const size_t before = server.requestsTo(crashPath).size();
        allowed = false;
        Reporting::apply();
        EXPECT_TRUE(server.waitForRequests(crashPath, before + (crashRunning ? 1 : 0)));
    }

    std::vector<json> crashPayloads(const std::string& type) const
    {
        std::vector<json> all;
        for (const auto& request : server.requestsTo(crashPath))
            for (const auto& payload : parseEnvelope(request.body).payloads(type))
                all.push_back(payload);
        return all;
    }

    const QByteArray crashPath = "/api/5/envelope/";
    const QByteArray analyticsPath = "/signals";
    HttpTestServer server;
    TempDir state;
    ScopedEnv stateHome { "XDG_STATE_HOME", state.path().string() };
    ScopedEnv endpoint { AnalyticsClient::endpointVariable,
        server.url(QString::fromLatin1(analyticsPath)).toString().toStdString() };
    Bundle info { platform::plist::Dictionary {} };
    bool allowed = true;
    int markers = 0;
    json lastMarker;
};

TEST_F(ReportingTest, StartedWithBothKeysSendsTheLaunchEventsAndErrors)
{
    configure(true, true);
    EXPECT_TRUE(Reporting::configured());
    Reporting::start();
    ASSERT_TRUE(server.waitForRequests(crashPath, 1));
    EXPECT_TRUE(CrashClient::shared().isEnabled());
    const json session = crashPayloads("session").at(0);
    EXPECT_EQ(session["attrs"]["environment"], "production");
    EXPECT_EQ(session["attrs"]["release"], "com.dorrin.varnick@1.0.0+1");

    Reporting::error("tap.failed", {});
    ASSERT_TRUE(server.waitForRequests(crashPath, 2));
    const json failure = crashPayloads("event").at(0);
    EXPECT_EQ(failure["message"]["formatted"], "tap.failed");
    EXPECT_EQ(failure["level"], "warning");
    EXPECT_FALSE(failure.contains("tags"));

    Reporting::event("call.started", { { "where", "tab" } });
    const auto sent = batchWithMarker();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "app.launched");
    EXPECT_EQ(sent[0]["payload"], json({ { "chip", "intel" } }));
    EXPECT_EQ(sent[0]["appID"], "APP-ID");
    EXPECT_EQ(sent[0]["isTestMode"], false);
    EXPECT_EQ(sent[1]["type"], "call.started");
    EXPECT_EQ(sent[1]["payload"], json({ { "where", "tab" } }));
}

TEST_F(ReportingTest, EachClientRunsOnlyWithItsOwnKey)
{
    struct Case {
        const char* name;
        bool withDSN;
        bool withAppID;
    };
    const Case cases[] = {
        { "only the analytics identifier", false, true },
        { "only the crash destination", true, false },
        { "neither", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        analyticsAlreadyRunning();
        configure(c.withDSN, c.withAppID);
        const size_t crashBefore = server.requestsTo(crashPath).size();
        const size_t errorsBefore = crashPayloads("event").size();
        Reporting::start();
        Reporting::apply();
        Reporting::error("tap.failed", {});
        Reporting::event("mode.added", { { "start", "all-mute" } });

        EXPECT_EQ(CrashClient::shared().isEnabled(), c.withDSN);
        std::vector<std::string> expected;
        if (c.withAppID)
            expected = { "app.launched", "mode.added" };
        EXPECT_EQ(typesBeforeMarker(), expected);
        // Without an identifier of its own the analytics client is left as it was.
        EXPECT_EQ(lastMarker["appID"], "APP-ID");
        ASSERT_TRUE(server.waitForRequests(crashPath, crashBefore + (c.withDSN ? 2 : 0))); // the session and the error
        EXPECT_EQ(crashPayloads("event").size(), errorsBefore + (c.withDSN ? 1 : 0));
        turnOff();
        allowed = true;
    }
}

TEST_F(ReportingTest, OnlyExactlyOneMarksTestReports)
{
    const std::pair<std::optional<std::string>, bool> cases[] = {
        { "1", true },
        { "true", false },
        { "0", false },
        { std::nullopt, false },
    };
    configure(true, true);
    for (const auto& [value, test] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        std::optional<ScopedEnv> variable;
        if (value)
            variable.emplace("VK_REPORT_TEST", *value);
        else
            unsetenv("VK_REPORT_TEST");
        EXPECT_EQ(Reporting::isTest(), test);
        const size_t before = server.requestsTo(crashPath).size();
        Reporting::start();
        ASSERT_TRUE(server.waitForRequests(crashPath, before + 1));
        EXPECT_EQ(crashPayloads("session").back()["attrs"]["environment"], test ? "test" : "production");
        const auto sent = batchWithMarker();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["type"], "app.launched");
        EXPECT_EQ(sent[0]["isTestMode"], test);
        turnOff();
        allowed = true;
    }
}

TEST_F(ReportingTest, EndingTheProgramEndsTheSessionAsAnExitOnceDelivered)
{
    configure(true, false);
    Reporting::start();
    ASSERT_TRUE(server.waitForRequests(crashPath, 1));

    bool ended = false;
    Reporting::end([&] { ended = true; });
    // told only once the server has the session's end
    EXPECT_FALSE(ended);
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    ASSERT_TRUE(server.waitForRequests(crashPath, 2));
    const auto sessions = crashPayloads("session");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1]["status"], "exited");
    EXPECT_EQ(sessions[1]["sid"], sessions[0]["sid"]);
    EXPECT_FALSE(CrashClient::shared().isEnabled());

    // nothing running: done at once
    bool again = false;
    Reporting::end([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST_F(ReportingTest, TurningReportsOffAndOnClosesAndStartsAgain)
{
    configure(true, true);
    Reporting::start();
    ASSERT_TRUE(server.waitForRequests(crashPath, 1));

    // The user's choice counts at once, before the change reaches apply().
    allowed = false;
    Reporting::event("call.started", { { "where", "app" } });
    Reporting::error("tap.failed", {});
    CrashClient::shared().capture("marker", CrashClient::Level::warning, {});
    ASSERT_TRUE(server.waitForRequests(crashPath, 2));
    Reporting::apply();
    EXPECT_FALSE(CrashClient::shared().isEnabled());
    ASSERT_TRUE(server.waitForRequests(crashPath, 3));
    Reporting::event("call.started", { { "where", "app" } });
    Reporting::error("tap.failed", {});
    // The analytics client keeps running; only the gate stops.
    EXPECT_EQ(typesBeforeMarker(), std::vector<std::string> { "app.launched" });

    allowed = true;
    Reporting::apply();
    ASSERT_TRUE(server.waitForRequests(crashPath, 4));
    Reporting::apply();
    EXPECT_EQ(typesBeforeMarker(), std::vector<std::string> { "app.launched" });

    const auto events = crashPayloads("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"]["formatted"], "marker");
    // Opened, counted the marker, closed, opened anew.
    const auto sessions = crashPayloads("session");
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions[0]["init"], true);
    EXPECT_EQ(sessions[1]["errors"], 1);
    EXPECT_EQ(sessions[2]["status"], "exited");
    EXPECT_EQ(sessions[2]["sid"], sessions[0]["sid"]);
    EXPECT_EQ(sessions[3]["init"], true);
    EXPECT_NE(sessions[3]["sid"], sessions[0]["sid"]);
}

TEST_F(ReportingTest, OffAtLaunchStartsNothingUntilTurnedOn)
{
    configure(true, true);
    analyticsAlreadyRunning();
    Reporting::event("call.started", { { "where", "app" } });
    EXPECT_TRUE(typesBeforeMarker().empty()) << "nothing passes before the clients were started";
    allowed = false;
    Reporting::start();
    Reporting::event("call.started", { { "where", "app" } });
    EXPECT_FALSE(CrashClient::shared().isEnabled());
    EXPECT_TRUE(typesBeforeMarker().empty());
    EXPECT_TRUE(server.requestsTo(crashPath).empty());

    allowed = true;
    Reporting::apply();
    EXPECT_TRUE(CrashClient::shared().isEnabled());
    ASSERT_TRUE(server.waitForRequests(crashPath, 1));
    EXPECT_EQ(typesBeforeMarker(), std::vector<std::string> { "app.launched" });
}

} // namespace
