/*
 * Drives a bridge with real WebSocket clients in the test process and checks tab reports, gains,
 * disconnects and the bridge's lifetime. Clients send tab lists, the bridge's thread passes them
 * to the main thread and the recorder keeps them; gains travel the other way through send().
 * Reports need a running main event loop, so the tests wait with spinUntil and the waitFor
 * helpers. Where silence is expected, a test either runs the loop for a fixed time or sends a
 * later, different gain and checks that it comes next.
 */
#include "Bridge/TabBridge.h"
#include "BridgeTestSupport.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"

#include <QTcpSocket>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace bridgetest;
using nlohmann::json;

// A tab key holds the browser's slot in the upper 32 bits and the tab id in the lower ones. Slot 0
// leaves the id as it is; tab 7 in slot 1 becomes 4294967296 + 7 = 4294967303.
constexpr std::int64_t kSlot1 = std::int64_t { 1 } << 32;

class TabBridgeTest : public ::testing::Test {
protected:
    void startBridge(std::uint16_t port)
    {
        bridge = std::make_unique<TabBridge>(port);
        // Attached before the start, so that no report can come before there is a recorder to take
        // it.
        recorder.attach(*bridge);
        bridge->start();
    }

    // Opens a client and has the bridge identify it as the browser it claims.
    void identify(Client& client, std::uint16_t port, const std::string& browser, const json& tabs)
    {
        ASSERT_TRUE(client.open(port));
        // Taken before the message goes out, so the wait is for this client's report and not for
        // one recorded earlier.
        const std::size_t before = recorder.tabs.size();
        client.send(tabsMessage(browser, tabs));
        ASSERT_TRUE(recorder.waitForTabs(before + 1));
        ASSERT_EQ(recorder.tabs.back().first, browser);
    }

    static std::vector<std::int64_t> keys(const std::vector<BrowserTab>& tabs)
    {
        std::vector<std::int64_t> result;
        for (const BrowserTab& tab : tabs)
            result.push_back(tab.id);
        return result;
    }

    // The bridge is declared last and so destroyed first, while the recorder and the log it
    // reports to still exist.
    platform::log::CapturingSink log;
    Recorder recorder;
    std::unique_ptr<TabBridge> bridge;
};

// The slot follows the first tab list, not the connection, and stays: Chrome gets 0, Brave gets 1,
// and Chrome's later tab 9 still has the key 9. A tab whose id is a string is dropped without
// losing the rest of its message.
TEST_F(TabBridgeTest, BrowsersGetSlotsInTheOrderTheyFirstSendTabs)
{
    startBridge(port(1));
    Client chrome;
    ASSERT_TRUE(chrome.open(port(1)));
    chrome.send(tabsMessage("com.google.Chrome",
        json::array({
            { { "id", "7" }, { "title", "dropped" } },
            { { "id", 7 }, { "title", "News" }, { "host", "news.example" }, { "audible", true }, { "windowId", 3 },
                { "active", true } },
        })));
    ASSERT_TRUE(recorder.waitForTabs(1));
    // The in-process client is the program itself to lsof, so the claim stands.
    EXPECT_EQ(recorder.tabs[0].first, "com.google.Chrome");
    // The message leaves out "mic", which therefore reads as false.
    const BrowserTab news {
        .id = 7,
        .browser = "com.google.Chrome",
        .title = "News",
        .host = "news.example",
        .audible = true,
        .mic = false,
        .windowID = 3,
        .active = true,
    };
    EXPECT_EQ(recorder.tabs[0].second, std::vector<BrowserTab> { news });
    EXPECT_TRUE(log.contains("Varnick: extension connected from com.google.Chrome"));

    Client brave;
    identify(brave, port(1), "com.brave.Browser", json::array({ { { "id", 7 } } }));
    EXPECT_EQ(keys(recorder.tabs[1].second), std::vector<std::int64_t> { kSlot1 + 7 });

    chrome.send(tabsMessage("com.google.Chrome", json::array({ { { "id", 9 } } })));
    ASSERT_TRUE(recorder.waitForTabs(3));
    EXPECT_EQ(keys(recorder.tabs[2].second), std::vector<std::int64_t> { 9 });
    EXPECT_EQ(bridge->connectedBrowsers(), (std::set<std::string> { "com.brave.Browser", "com.google.Chrome" }));
}

// The second claim changes neither the name nor the slot: tab 2 keeps the plain key 2, where a
// newly seen Brave would have made it 4294967298.
TEST_F(TabBridgeTest, AConnectionKeepsTheBrowserItWasFirstIdentifiedAs)
{
    startBridge(port(2));
    Client client;
    identify(client, port(2), "com.google.Chrome", json::array({ { { "id", 1 } } }));
    client.send(tabsMessage("com.brave.Browser", json::array({ { { "id", 2 } } })));
    ASSERT_TRUE(recorder.waitForTabs(2));
    EXPECT_EQ(recorder.tabs[1].first, "com.google.Chrome");
    EXPECT_EQ(keys(recorder.tabs[1].second), std::vector<std::int64_t> { 2 });

    // One line in total shows that the second message did not identify the connection anew.
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Varnick: extension connected from "); }),
        1);
}

TEST_F(TabBridgeTest, MalformedMessagesAreIgnoredAndTheConnectionStaysOpen)
{
    startBridge(port(3));
    Client client;
    ASSERT_TRUE(client.open(port(3)));
    // Covers text that is no JSON, the wrong top-level type, a message the bridge itself sends, a
    // missing browser, a tab that is no object, 200000 nested arrays, a mebibyte of plain text and
    // JSON that is cut off. One bad array element rejects the whole message.
    const std::string ignored[] = {
        "not json",
        "[1, 2]",
        R"({"type": "gain", "tabId": 1, "gain": 0.5, "fadeMs": 80})",
        R"({"type": "tabs", "tabs": []})",
        R"({"type": "tabs", "browser": "bad", "tabs": [{"id": 1}, "tab"]})",
        R"({"type": "tabs", "browser": "bad", "tabs": )" + std::string(200000, '[') + std::string(200000, ']') + "}",
        std::string(1 << 20, 'x'),
        R"({"type": "tabs", "browser": "bad", "tabs": [)",
    };
    for (const std::string& payload : ignored)
        client.send(payload);
    // The length is given because the payload starts with a zero byte, which would end a plain C
    // string at once.
    client.sendBinary(std::string("\x00\xff\x81{\"type\"", 10));

    // A data message is read whatever its frame type, and fragments make one message.
    client.sendBinary(tabsMessage("com.google.Chrome", json::array({ { { "id", 1 } } })));
    // Frames now carry at most 16 bytes, so the next message has to be put together again from
    // many of them.
    client.socket().setOutgoingFrameSize(16);
    client.send(tabsMessage("com.google.Chrome", json::array({ { { "id", 2 }, { "title", "fragmented" } } })));

    // Messages of one connection are reported in order. A payload wrongly accepted above would
    // take one of the first two places and push the fragmented message off index 1.
    ASSERT_TRUE(recorder.waitForTabs(2));
    EXPECT_EQ(keys(recorder.tabs[0].second), std::vector<std::int64_t> { 1 });
    EXPECT_EQ(recorder.tabs[1].second.at(0).title, "fragmented");
    EXPECT_TRUE(client.isConnected());
}

// A pong has to carry the payload of its ping, so comparing the bytes shows that this ping was
// answered.
TEST_F(TabBridgeTest, AnswersPings)
{
    startBridge(port(15));
    Client client;
    ASSERT_TRUE(client.open(port(15)));
    QByteArray pong;
    QObject::connect(&client.socket(), &QWebSocket::pong, [&](quint64, const QByteArray& payload) { pong = payload; });
    client.socket().ping("are you there");
    ASSERT_TRUE(spinUntil([&] { return !pong.isEmpty(); }));
    EXPECT_EQ(pong, "are you there");
}

// The flooding client is cut off before any tab list of its own is accepted. It therefore never
// counts as Brave and its end reports no disconnect.
TEST_F(TabBridgeTest, AMessageOverTheSizeLimitEndsOnlyItsOwnConnection)
{
    startBridge(port(4));
    Client chrome;
    identify(chrome, port(4), "com.google.Chrome", json::array({ { { "id", 1 } } }));
    Client flood;
    ASSERT_TRUE(flood.open(port(4)));
    // The title alone is 5 << 20 = 5242880 bytes. A payload of 1 << 20 bytes leaves the connection
    // open in the malformed message test, so the limit lies between the two.
    flood.send(
        tabsMessage("com.brave.Browser", json::array({ { { "id", 1 }, { "title", std::string(5 << 20, 'x') } } })));
    ASSERT_TRUE(spinUntil([&] { return !flood.isConnected(); }));

    chrome.send(tabsMessage("com.google.Chrome", json::array({ { { "id", 2 } } })));
    ASSERT_TRUE(recorder.waitForTabs(2));
    EXPECT_EQ(recorder.tabs[1].first, "com.google.Chrome");
    EXPECT_TRUE(recorder.disconnects.empty());
}

// Each gain is compared with the last one sent, not the last one offered. After 0.500 the step to
// 0.503 is too small and is skipped; 0.506 is 0.006 away from 0.500 and goes out. Measured from
// the skipped 0.503 it would be only 0.003, and a slow fade could stall for good.
TEST_F(TabBridgeTest, GainsAreSentWhenTheyMoveByAtLeastTheThreshold)
{
    startBridge(port(5));
    Client chrome;
    identify(chrome, port(5), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    bridge->send({ { 7, 0.500 } }, "com.google.Chrome", 80);
    bridge->send({ { 7, 0.503 } }, "com.google.Chrome", 80);
    bridge->send({ { 7, 0.506 } }, "com.google.Chrome", 80);

    ASSERT_TRUE(chrome.waitForMessages(2));
    EXPECT_EQ(chrome.messages()[0], (json { { "type", "gain" }, { "tabId", 7 }, { "gain", 0.5 }, { "fadeMs", 80 } }));
    EXPECT_EQ(chrome.messages()[1], (json { { "type", "gain" }, { "tabId", 7 }, { "gain", 0.506 }, { "fadeMs", 80 } }));
}

// The slot is cut off before sending: key 4294967303 reaches Brave as tabId 7, the same number
// that Chrome uses for a tab of its own.
TEST_F(TabBridgeTest, GainsGoToTheirBrowserWithTheTabIdInTheLowBits)
{
    startBridge(port(6));
    Client chrome;
    Client brave;
    identify(chrome, port(6), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    identify(brave, port(6), "com.brave.Browser", json::array({ { { "id", 7 } } }));

    bridge->send({ { kSlot1 + 7, 0.25 } }, "com.brave.Browser", 80);
    // No Safari is connected, so this gain goes nowhere. If it leaked to Chrome, 0.75 would be the
    // first message there instead of 0.5.
    bridge->send({ { 7, 0.75 } }, "com.apple.Safari", 80);
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 40);

    ASSERT_TRUE(brave.waitForMessages(1));
    EXPECT_EQ(brave.messages()[0], (json { { "type", "gain" }, { "tabId", 7 }, { "gain", 0.25 }, { "fadeMs", 80 } }));
    ASSERT_TRUE(chrome.waitForMessages(1));
    EXPECT_EQ(chrome.messages()[0], (json { { "type", "gain" }, { "tabId", 7 }, { "gain", 0.5 }, { "fadeMs", 40 } }));
}

// Brave comes first and takes slot 0, which puts Chrome in slot 1. A Chrome that wrongly got a
// fresh slot after reconnecting would then show up in its keys.
TEST_F(TabBridgeTest, AReconnectedBrowserKeepsItsKeysAndGetsEveryGainAgain)
{
    startBridge(port(7));
    {
        Client first;
        identify(first, port(7), "com.brave.Browser", json::array({ { { "id", 1 } } }));
        Client chrome;
        identify(chrome, port(7), "com.google.Chrome", json::array({ { { "id", 7 } }, { { "id", 8 } } }));
        bridge->send({ { kSlot1 + 7, 0.5 }, { kSlot1 + 8, 0.25 } }, "com.google.Chrome", 80);
        ASSERT_TRUE(chrome.waitForMessages(2));
        chrome.close();
        // The close is seen on the bridge's thread and reported through the main loop, so it has
        // to be waited for before the connected set is read.
        ASSERT_TRUE(spinUntil([&] { return !recorder.disconnects.empty(); }));
        EXPECT_EQ(recorder.disconnects, std::vector<std::string> { "com.google.Chrome" });
        EXPECT_EQ(bridge->connectedBrowsers(), std::set<std::string> { "com.brave.Browser" });
    }
    Client again;
    identify(again, port(7), "com.google.Chrome", json::array({ { { "id", 7 } }, { { "id", 8 } } }));
    EXPECT_EQ(keys(recorder.tabs.back().second), (std::vector<std::int64_t> { kSlot1 + 7, kSlot1 + 8 }));
    // The values are the same as before the disconnect. They would be held back as unchanged if
    // the bridge still remembered sending them.
    bridge->send({ { kSlot1 + 7, 0.5 }, { kSlot1 + 8, 0.25 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(again.waitForMessages(2));
    EXPECT_EQ(again.messages()[0]["gain"], 0.5);
    EXPECT_EQ(again.messages()[1]["gain"], 0.25);
}

// A disconnect is reported for the end of one connection even though the browser stays connected
// through the other, so a listener must not take it to mean that the browser is gone.
TEST_F(TabBridgeTest, TwoConnectionsOfOneBrowser)
{
    startBridge(port(8));
    Client first;
    Client second;
    identify(first, port(8), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    identify(second, port(8), "com.google.Chrome", json::array({ { { "id", 7 } } }));

    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(first.waitForMessages(1));

    first.close();
    ASSERT_TRUE(spinUntil([&] { return !recorder.disconnects.empty(); }));
    EXPECT_EQ(recorder.disconnects, std::vector<std::string> { "com.google.Chrome" });
    EXPECT_EQ(bridge->connectedBrowsers(), std::set<std::string> { "com.google.Chrome" });

    // The end emptied the memory of sent gains: the same gain now goes out, to the other connection.
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(second.waitForMessages(1));
    // A single message shows that the first gain went to the older connection alone and was not
    // copied to this one.
    EXPECT_EQ(second.messages().size(), 1u);
    EXPECT_EQ(second.messages()[0]["gain"], 0.5);
}

TEST_F(TabBridgeTest, AConnectionThatNeverSentTabsEndsWithoutDisconnect)
{
    startBridge(port(9));
    Client chrome;
    identify(chrome, port(9), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(chrome.waitForMessages(1));

    Client silent;
    ASSERT_TRUE(silent.open(port(9)));
    silent.close();
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrong disconnect could arrive.
    runEventLoop(100ms);
    EXPECT_TRUE(recorder.disconnects.empty());
    EXPECT_EQ(bridge->connectedBrowsers(), std::set<std::string> { "com.google.Chrome" });
    // Its end changed nothing: the unchanged gain is not sent again, the next one is.
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    bridge->send({ { 7, 0.75 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(chrome.waitForMessages(2));
    EXPECT_EQ(chrome.messages()[1]["gain"], 0.75);
}

// A newly identified browser gets its own gains again; the other browsers' are not sent twice.
TEST_F(TabBridgeTest, ANewlyIdentifiedBrowserGetsOnlyItsOwnGainsAgain)
{
    startBridge(port(16));
    Client chrome;
    identify(chrome, port(16), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    Client brave;
    identify(brave, port(16), "com.brave.Browser", json::array({ { { "id", 7 } } }));
    // Sends the same two values on every call. A second call therefore delivers only those gains
    // that the bridge has forgotten in the meantime.
    const auto sendBoth = [&] {
        bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
        bridge->send({ { kSlot1 + 7, 0.25 } }, "com.brave.Browser", 80);
    };
    sendBoth();
    ASSERT_TRUE(chrome.waitForMessages(1));
    ASSERT_TRUE(brave.waitForMessages(1));

    Client secondBrave;
    // Identifying another Brave connection clears what was remembered for Brave, while Chrome's
    // 0.5 still counts as sent.
    identify(secondBrave, port(16), "com.brave.Browser", json::array({ { { "id", 7 } } }));
    sendBoth();
    ASSERT_TRUE(brave.waitForMessages(2));
    EXPECT_EQ(brave.messages()[1]["gain"], 0.25);
    // A fresh value serves as a marker: had Chrome's 0.5 been repeated, it would stand at index 1
    // in place of 0.75.
    bridge->send({ { 7, 0.75 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(chrome.waitForMessages(2));
    EXPECT_EQ(chrome.messages()[1]["gain"], 0.75);
}

// A client that claims a browser and is gone before the bridge has identified it (its process can
// no longer be found) changes nothing: the browser's tabs stay, and so does its connection.
TEST_F(TabBridgeTest, AClaimFromAConnectionGoneBeforeItIsIdentifiedChangesNothing)
{
    startBridge(port(17));
    Client chrome;
    identify(chrome, port(17), "com.google.Chrome", json::array({ { { "id", 7 } } }));
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(chrome.waitForMessages(1));

    // How far the bridge gets before the socket dies depends on timing, so the claim is made three
    // times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Client impostor;
        ASSERT_TRUE(impostor.open(port(17)));
        impostor.send(tabsMessage("com.google.Chrome"));
        // Drops the connection at once, without the closing handshake that close() would start.
        impostor.socket().abort();
    }
    // Leaves time for the lookups of all three claims to end and for a wrong report to come
    // through.
    runEventLoop(1s);
    EXPECT_EQ(recorder.tabs.size(), 1u);
    EXPECT_TRUE(recorder.disconnects.empty());
    EXPECT_EQ(bridge->connectedBrowsers(), std::set<std::string> { "com.google.Chrome" });
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Varnick: extension connected from com.google.Chrome"), 1);
    // nor are the browser's gains sent again
    bridge->send({ { 7, 0.5 } }, "com.google.Chrome", 80);
    bridge->send({ { 7, 0.75 } }, "com.google.Chrome", 80);
    ASSERT_TRUE(chrome.waitForMessages(2));
    EXPECT_EQ(chrome.messages()[1]["gain"], 0.75);
}

TEST_F(TabBridgeTest, ListensOnlyOn127001)
{
    startBridge(port(10));
    Client client;
    ASSERT_TRUE(client.open(port(10)));
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.2"), port(10));
    EXPECT_FALSE(other.waitForConnected(2000));
    EXPECT_EQ(other.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(TabBridgeTest, ARestartedBridgeBindsAgainAtOnce)
{
    startBridge(port(11));
    Client client;
    identify(client, port(11), "com.google.Chrome", json::array());
    // The bridge ends its side first, which leaves the port in TIME_WAIT.
    bridge.reset();
    // Runs the event loop until the client has noticed the close, so the old connection is
    // finished on both sides before the port is bound again.
    ASSERT_TRUE(spinUntil([&] { return !client.isConnected(); }));

    // The old bridge had to be reset before this call: startBridge builds the new one before its
    // assignment would release the old, and the two would compete for the port.
    startBridge(port(11));
    Client again;
    identify(again, port(11), "com.google.Chrome", json::array());
    EXPECT_FALSE(log.contains("바르닉 브리지 시작 실패: "));
}

TEST_F(TabBridgeTest, APortInUseIsLoggedAsAStartFailure)
{
    startBridge(port(12));
    Client client;
    ASSERT_TRUE(client.open(port(12)));

    TabBridge second(port(12));
    second.start();
    // start() returns no result and the bind happens on the bridge's thread, so the log is where
    // the failure shows, some time later.
    ASSERT_TRUE(spinUntil([&] { return log.contains("바르닉 브리지 시작 실패: "); }));
    EXPECT_TRUE(client.isConnected());
}

TEST_F(TabBridgeTest, RunsOnAThreadOfItsOwnThatEndsWithIt)
{
    const auto bridgeThreads = [] {
        int count = 0;
        // Linux lists each thread of the process here, with its name in the file comm. The kernel
        // keeps 15 characters of a name, and the 14 of this one fit.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            // Adds 1 on a match. A thread that ends between the listing and the read leaves the
            // name empty and counts as 0.
            count += name == "varnick.bridge";
        }
        return count;
    };
    startBridge(port(13));
    // The thread names itself once it runs.
    EXPECT_TRUE(spinUntil([&] { return bridgeThreads() == 1; }));
    bridge.reset();
    // Qt releases the finished thread without joining it, so it may linger for a moment.
    EXPECT_TRUE(spinUntil([&] { return bridgeThreads() == 0; }));
}

// The destructor runs on the main thread while the bridge's thread may be waiting for that same
// thread. Simply joining would leave each waiting for the other, so the pending report has to be
// given up.
TEST_F(TabBridgeTest, DestroyingTheBridgeWhileItHandlesAMessageNeitherHangsNorCallsBack)
{
    startBridge(port(14));
    Client client;
    ASSERT_TRUE(client.open(port(14)));
    client.send(tabsMessage("com.google.Chrome", json::array({ { { "id", 1 } } })));
    // Without the main loop running, the bridge thread soon waits for the main queue.
    QThread::msleep(50);
    bridge.reset();
    // The loop runs only now, after the bridge is gone. A report left in the queue would be
    // delivered here and fill the recorder.
    runEventLoop(100ms);
    EXPECT_TRUE(recorder.tabs.empty());
}

} // namespace
