/*
 * Tests which browser the bridge assigns to a connection when it can look up the process behind
 * the socket, and when that lookup hangs. The first fixture runs clients as separate processes,
 * enters each pid in a fake workspace under a chosen bundle id and then tells the client to go.
 * The second points the bridge at a lookup program that hangs, so the time limit or stop() has to
 * end it. In both, the recorder is attached before the bridge starts and holds what the bridge
 * reports.
 */
#include "Bridge/TabBridge.h"
#include "BridgeTestSupport.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/FakeWorkspace.h"
#include "support/HangingLsof.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace bridgetest;
using platform::workspace::FakeWorkspace;
using testsupport::HangingLsof;

constexpr char kChromeOrigin[] = "chrome-extension://abcdefghijklmnop/";
constexpr char kSafariOrigin[] = "safari-web-extension://6F1A2B3C/";

// Extensions running in processes of their own, each taken by the workspace for a browser.
class TabBridgePeerTest : public ::testing::Test {
protected:
    void startBridge(std::uint16_t bridgePort)
    {
        m_port = bridgePort;
        bridge = std::make_unique<TabBridge>(bridgePort);
        recorder.attach(*bridge);
        bridge->start();
        // The extension processes connect once; the bridge must be listening by then.
        Client probe;
        ASSERT_TRUE(probe.open(bridgePort));
        probe.close();
    }

    void TearDown() override
    {
        // Waiting after the kill reaps each child, so no QProcess is destroyed while its program
        // still runs.
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    // Starts an extension process the workspace takes for `runningAs`; it claims `claim`.
    void connectExtension(const char* origin, const std::string& claim, const std::string& runningAs)
    {
        auto& process = m_processes.emplace_back(std::make_unique<QProcess>());
        process->start(QStringLiteral(BRIDGE_TEST_CLIENT),
            {
                QString::number(m_port),
                QString::fromLatin1(origin),
                QString::fromStdString(tabsMessage(claim)),
            });
        // The pid exists only after the start, so the workspace entry cannot be made earlier.
        ASSERT_TRUE(process->waitForStarted());
        m_workspace->add(
            platform::workspace::regularApplication(static_cast<pid_t>(process->processId()), runningAs, runningAs));
        // Written only once the workspace knows the pid. A client that connected sooner could be
        // looked up before its entry exists.
        process->write("go\n");
    }

    std::string nextBrowser()
    {
        // Counts from what is recorded at the time of the call, so call it before the event loop
        // runs again after connectExtension; otherwise it would wait for one report too many.
        const std::size_t count = recorder.tabs.size() + 1;
        if (!recorder.waitForTabs(count))
            return "no tabs";
        return recorder.tabs.back().first;
    }

    platform::log::CapturingSink log;
    Recorder recorder;
    std::unique_ptr<TabBridge> bridge;

private:
    std::uint16_t m_port = 0;
    std::shared_ptr<FakeWorkspace> m_workspace = std::make_shared<FakeWorkspace>();
    // Built from m_workspace, so it must stay declared after it. It also goes first on
    // destruction.
    const platform::workspace::ScopedWorkspace m_installed { m_workspace };
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(TabBridgePeerTest, TheProcessBehindTheSocketWinsOverTheClaim)
{
    startBridge(port(30));
    connectExtension(kChromeOrigin, "com.google.Chrome", "com.brave.Browser");
    EXPECT_EQ(nextBrowser(), "com.brave.Browser");
    EXPECT_TRUE(log.contains("Varnick: extension connected from com.brave.Browser"));
    EXPECT_FALSE(log.contains("Varnick: extension connected from com.google.Chrome"));
}

// A Safari claim from a process known as Chrome is overruled until some connection has shown a
// Safari origin. After that any Safari claim stands, while a Vivaldi claim still loses to the
// process.
TEST_F(TabBridgePeerTest, ASafariClaimIsBelievedOnlyAfterASafariHandshake)
{
    startBridge(port(31));
    connectExtension(kChromeOrigin, "com.apple.Safari", "com.google.Chrome");
    EXPECT_EQ(nextBrowser(), "com.google.Chrome");

    connectExtension(kSafariOrigin, "com.apple.Safari", "com.google.Chrome");
    EXPECT_EQ(nextBrowser(), "com.apple.Safari");

    // The count of Safari handshakes, not the connection's own origin, decides.
    connectExtension(kChromeOrigin, "com.apple.SafariTechnologyPreview", "com.google.Chrome");
    EXPECT_EQ(nextBrowser(), "com.apple.SafariTechnologyPreview");
    connectExtension(kChromeOrigin, "com.vivaldi.Vivaldi", "com.google.Chrome");
    EXPECT_EQ(nextBrowser(), "com.google.Chrome");
}

// A bridge whose peer lookup never answers by itself.
class TabBridgeHungLsofTest : public ::testing::Test {
protected:
    void startBridge(std::uint16_t bridgePort, std::chrono::milliseconds timeLimit)
    {
        bridge
            = std::make_unique<TabBridge>(bridgePort, TabBridge::Lsof { .path = lsof.path(), .timeLimit = timeLimit });
        recorder.attach(*bridge);
        bridge->start();
        ASSERT_TRUE(client.open(bridgePort));
    }

    // Declared before the bridge, and so destroyed after it, as is the recorder: the lookup
    // program and the callback target outlive the bridge that uses them.
    HangingLsof lsof;
    Recorder recorder;
    std::unique_ptr<TabBridge> bridge;
    Client client;
};

TEST_F(TabBridgeHungLsofTest, IsKilledAfterItsTimeLimitAndTheClaimStands)
{
    startBridge(port(32), TabBridge::Lsof().timeLimit);
    client.send(tabsMessage("com.google.Chrome", nlohmann::json::array({ { { "id", 7 } } })));
    ASSERT_TRUE(recorder.waitForTabs(1));
    EXPECT_EQ(recorder.tabs[0].first, "com.google.Chrome");
    // Shows that a lookup was really started; without this the next check would read an empty
    // optional.
    ASSERT_TRUE(lsof.pid());
    EXPECT_FALSE(HangingLsof::exists(*lsof.pid()));

    // the connection goes on working both ways
    client.send(tabsMessage("com.google.Chrome", nlohmann::json::array({ { { "id", 8 } } })));
    ASSERT_TRUE(recorder.waitForTabs(2));
    EXPECT_EQ(recorder.tabs[1].first, "com.google.Chrome");
    // The key comes from the bridge's own report, so the test need not know the slot.
    bridge->send({ { recorder.tabs[1].second.at(0).id, 0.5 } }, "com.google.Chrome", 100);
    ASSERT_TRUE(client.waitForMessages(1));
    EXPECT_EQ(client.messages()[0]["type"], "gain");
}

TEST_F(TabBridgeHungLsofTest, StoppingKillsTheLookupAndDeliversNothing)
{
    // a limit the test would never outlast: only the stop can end the lookup
    startBridge(port(33), std::chrono::hours(1));
    client.send(tabsMessage("com.google.Chrome", nlohmann::json::array({ { { "id", 7 } } })));
    // The stop must hit a lookup in progress, so wait until the program has reported its pid.
    ASSERT_TRUE(spinUntil([&] { return lsof.pid().has_value(); }));
    ASSERT_TRUE(HangingLsof::exists(*lsof.pid()));

    bridge->stop();
    // Checked without running the event loop in between: the process must be gone by the time
    // stop() returns.
    EXPECT_FALSE(HangingLsof::exists(*lsof.pid()));
    // Gives a report that was already queued the chance to arrive and fail the test.
    runEventLoop(50ms);
    EXPECT_TRUE(recorder.tabs.empty());
}

} // namespace
