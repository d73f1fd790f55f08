#include "Services/AnalyticsClient.h"
#include "Services/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using nlohmann::json;
using testsupport::HttpTestServer;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class AnalyticsClientTest : public ::testing::Test {
protected:
    json batch(size_t index) const { return json::parse(server.requestsTo(path).at(index).body.toStdString()); }

    std::string storedInstallationID() const
    {
        std::string id;
        std::ifstream(state.path() / "varnick" / "installation-id") >> id;
        return id;
    }

    const QByteArray path = "/sent";
    HttpTestServer server;
    TempDir state;
    ScopedEnv stateHome { "XDG_STATE_HOME", state.path().string() };
    ScopedEnv endpoint { AnalyticsClient::endpointVariable,
        server.url(QString::fromLatin1(path)).toString().toStdString() };
};

TEST_F(AnalyticsClientTest, QueuedSignalsLeaveAsOneBatch)
{
    AnalyticsClient client;
    client.initialize({ "APP-ID", false });
    client.signal("app.launched", { { "chip", "intel" } });
    client.signal("call.started", { { "where", "tab" } });
    client.flush();
    ASSERT_TRUE(server.waitForRequests(path, 1));

    const auto request = server.requestsTo(path).front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    const json sent = batch(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "app.launched");
    EXPECT_EQ(sent[0]["payload"], json({ { "chip", "intel" } }));
    EXPECT_EQ(sent[1]["type"], "call.started");
    for (const auto& signal : sent) {
        EXPECT_EQ(signal["appID"], "APP-ID");
        EXPECT_EQ(signal["isTestMode"], false);
        EXPECT_EQ(signal["clientUser"], storedInstallationID());
        EXPECT_EQ(signal["sessionID"], sent[0]["sessionID"]);
    }
    EXPECT_EQ(storedInstallationID().size(), 36u);
}

TEST_F(AnalyticsClientTest, AFullBatchLeavesAtOnce)
{
    AnalyticsClient client;
    client.initialize({ "APP-ID", true });
    for (size_t i = 0; i < AnalyticsClient::batchSize; ++i)
        client.signal("mode.added", { { "start", "all-mute" } });
    ASSERT_TRUE(server.waitForRequests(path, 1));
    const json sent = batch(0);
    EXPECT_EQ(sent.size(), AnalyticsClient::batchSize);
    EXPECT_EQ(sent[0]["isTestMode"], true);
}

TEST_F(AnalyticsClientTest, InitialisingAgainKeepsTheInstallationAndStartsANewSession)
{
    AnalyticsClient client;
    client.initialize({ "FIRST", false });
    client.signal("app.launched", { { "chip", "intel" } });
    client.initialize({ "SECOND", true });
    client.signal("app.launched", { { "chip", "intel" } });
    client.flush();
    ASSERT_TRUE(server.waitForRequests(path, 2));

    json first;
    json second;
    for (size_t i = 0; i < 2; ++i) {
        const json sent = batch(i);
        ASSERT_EQ(sent.size(), 1u);
        (sent[0]["appID"] == "FIRST" ? first : second) = sent[0];
    }
    EXPECT_EQ(first["isTestMode"], false);
    EXPECT_EQ(second["appID"], "SECOND");
    EXPECT_EQ(second["isTestMode"], true);
    EXPECT_EQ(first["clientUser"], second["clientUser"]);
    EXPECT_NE(first["sessionID"], second["sessionID"]);
}

TEST_F(AnalyticsClientTest, InstallationIdentifierOutlivesTheClientAndReplacesAnUnreadableOne)
{
    std::filesystem::create_directories(state.path() / "varnick");
    std::ofstream(state.path() / "varnick" / "installation-id") << "garbage";
    std::string first;
    for (int run = 0; run < 2; ++run) {
        AnalyticsClient client;
        client.initialize({ "APP-ID", false });
        client.signal("app.launched", { { "chip", "intel" } });
        client.flush();
        ASSERT_TRUE(server.waitForRequests(path, static_cast<size_t>(run) + 1));
        const std::string user = batch(static_cast<size_t>(run))[0]["clientUser"];
        EXPECT_NE(user, "garbage");
        if (run == 0)
            first = user;
        else
            EXPECT_EQ(user, first);
    }
}

} // namespace
