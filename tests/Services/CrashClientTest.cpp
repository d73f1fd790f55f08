#include "Services/CrashClient.h"
#include "Services/EnvelopeReader.h"
#include "Services/HttpTestServer.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nlohmann::json;
using testsupport::Envelope;
using testsupport::HttpTestServer;
using testsupport::parseEnvelope;
using testsupport::ScopedEnv;
using testsupport::TempDir;

std::size_t recordCount(const std::filesystem::path& directory)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        count += entry.path().extension() == ".crash";
    return count;
}

TEST(CrashClientDsn, ParsesIntoEndpointAndKey)
{
    struct Case {
        const char* dsn;
        const char* endpoint; // empty: does not parse
        const char* key;
    };
    const Case cases[] = {
        { "https://abc123@reports.example.org/42", "https://reports.example.org/api/42/envelope/", "abc123" },
        { "http://key:secret@127.0.0.1:9000/base/7", "http://127.0.0.1:9000/base/api/7/envelope/", "key" },
        { "https://reports.example.org/42", "", "" },
        { "https://abc@reports.example.org/", "", "" },
        { "ftp://abc@reports.example.org/42", "", "" },
        { "not a dsn", "", "" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        const auto dsn = CrashClient::Dsn::parse(c.dsn);
        if (!*c.endpoint) {
            EXPECT_FALSE(dsn.has_value());
            continue;
        }
        ASSERT_TRUE(dsn.has_value());
        EXPECT_EQ(dsn->envelopeURL.toString().toStdString(), c.endpoint);
        EXPECT_EQ(dsn->publicKey, c.key);
    }
}

class CrashClientTest : public ::testing::Test {
protected:
    CrashClient::Options options() const
    {
        return { "http://pubkey@127.0.0.1:" + std::to_string(server.port()) + "/9", "production",
            "com.dorrin.varnick@1.0.0", true, true };
    }

    std::vector<Envelope> envelopes() const
    {
        std::vector<Envelope> all;
        for (const auto& request : server.requestsTo(path))
            all.push_back(parseEnvelope(request.body));
        return all;
    }

    // Leaves a crash record the way a crashing run of the program does.
    void crashChild(int signal)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            CrashClient crashing;
            auto offline = options();
            offline.enableAutoSessionTracking = false;
            crashing.start(offline);
            raise(signal);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
#ifndef VARNICK_SANITIZED
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
#else
        // The sanitizer's own handler reports a SIGSEGV and exits with an error instead.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    }

    const QByteArray path = "/api/9/envelope/";
    TempDir state;
    ScopedEnv stateHome { "XDG_STATE_HOME", state.path().string() };
    HttpTestServer server;
};

TEST_F(CrashClientTest, SessionMessagesAndCloseReachTheServer)
{
    CrashClient client;
    client.start(options());
    ASSERT_TRUE(client.isEnabled());
    ASSERT_TRUE(server.waitForRequests(path, 1));
    client.capture("tap.failed", CrashClient::Level::warning, {});
    ASSERT_TRUE(server.waitForRequests(path, 2));
    client.capture("other", CrashClient::Level::warning, { { "where", "tab" } });
    ASSERT_TRUE(server.waitForRequests(path, 3));
    client.close();
    ASSERT_TRUE(server.waitForRequests(path, 4));
    EXPECT_FALSE(client.isEnabled());

    for (const auto& request : server.requestsTo(path)) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.headers.value("content-type"), "application/x-sentry-envelope");
        EXPECT_TRUE(request.headers.value("x-sentry-auth").contains("sentry_key=pubkey"));
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
    const auto all = envelopes();
    const auto opened = all[0].payloads("session").at(0);
    EXPECT_EQ(opened["status"], "ok");
    EXPECT_EQ(opened["init"], true);
    EXPECT_EQ(opened["attrs"]["environment"], "production");
    EXPECT_EQ(opened["attrs"]["release"], "com.dorrin.varnick@1.0.0");

    const json first = all[1].payloads("event").at(0);
    EXPECT_EQ(all[1].header["event_id"], first["event_id"]);
    EXPECT_EQ(first["level"], "warning");
    EXPECT_EQ(first["message"]["formatted"], "tap.failed");
    EXPECT_EQ(first["environment"], "production");
    EXPECT_FALSE(first.contains("tags"));
    const json second = all[2].payloads("event").at(0);
    EXPECT_EQ(second["tags"], json({ { "where", "tab" } }));
    EXPECT_EQ(all[2].payloads("session").at(0)["errors"], 2);
    for (const auto& event : { first, second })
        for (const char* personal : { "user", "server_name", "request", "contexts" })
            EXPECT_FALSE(event.contains(personal)) << personal;

    const auto closed = all[3].payloads("session").at(0);
    EXPECT_EQ(closed["status"], "exited");
    EXPECT_EQ(closed["sid"], opened["sid"]);
    EXPECT_TRUE(closed.contains("duration"));
}

TEST_F(CrashClientTest, ADsnThatDoesNotParseTurnsTheClientOff)
{
    CrashClient client;
    auto broken = options();
    broken.dsn = "http://127.0.0.1/9";
    struct sigaction before { };
    sigaction(SIGSEGV, nullptr, &before);
    client.start(broken);
    EXPECT_FALSE(client.isEnabled());
    struct sigaction after { };
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    EXPECT_FALSE(std::filesystem::exists(state.path() / "varnick"));
}

TEST_F(CrashClientTest, CrashRecordIsSentOnceAtTheNextStartAndThenRemoved)
{
    for (const int signal : { SIGSEGV, SIGABRT }) {
        SCOPED_TRACE(signal);
        const auto directory = state.path() / "varnick";
        const std::size_t before = server.requestsTo(path).size();
        crashChild(signal);
        ASSERT_EQ(recordCount(directory), 1u);

        CrashClient client;
        client.start(options());
        ASSERT_TRUE(server.waitForRequests(path, before + 2)); // the new session and the crash
        ASSERT_TRUE(testsupport::spinUntil([&] { return recordCount(directory) == 0; }));
        client.close();
        ASSERT_TRUE(server.waitForRequests(path, before + 3));

        std::vector<json> crashes;
        for (std::size_t i = before; i < envelopes().size(); ++i)
            for (const auto& event : envelopes()[i].payloads("event"))
                crashes.push_back(event);
        ASSERT_EQ(crashes.size(), 1u);
        const json& crash = crashes[0];
        EXPECT_EQ(crash["level"], "fatal");
        const json& exception = crash["exception"]["values"][0];
        EXPECT_EQ(exception["type"], CrashRecorder::signalName(signal));
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        EXPECT_EQ(exception["mechanism"]["meta"]["signal"]["number"], signal);
        EXPECT_EQ(crash["release"], "com.dorrin.varnick@1.0.0");
    }
}

TEST_F(CrashClientTest, RecordStaysUntilTheServerAcceptsIt)
{
    const auto directory = state.path() / "varnick";
    crashChild(SIGSEGV);
    server.respond(path, { 500, "{}" });
    {
        CrashClient client;
        client.start(options());
        ASSERT_TRUE(server.waitForRequests(path, 2));
        client.close();
        ASSERT_TRUE(server.waitForRequests(path, 3));
    }
    EXPECT_EQ(recordCount(directory), 1u);

    server.respond(path, { 200, "{}" });
    CrashClient client;
    client.start(options());
    ASSERT_TRUE(server.waitForRequests(path, 5));
    EXPECT_TRUE(testsupport::spinUntil([&] { return recordCount(directory) == 0; }));
}

TEST_F(CrashClientTest, RecordCutShortIsDroppedUnsent)
{
    const auto directory = state.path() / "varnick";
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "cut.crash") << "varnick crash record 1\nsid=x\ntime=17";
    std::ofstream(directory / "other.txt") << "kept";
    CrashClient client;
    client.start(options());
    ASSERT_TRUE(server.waitForRequests(path, 1));
    EXPECT_FALSE(std::filesystem::exists(directory / "cut.crash"));
    EXPECT_TRUE(std::filesystem::exists(directory / "other.txt"));
    client.capture("barrier", CrashClient::Level::warning, {});
    ASSERT_TRUE(server.waitForRequests(path, 2));
    for (const auto& envelope : envelopes())
        for (const auto& event : envelope.payloads("event"))
            EXPECT_FALSE(event.contains("exception"));
}

} // namespace
