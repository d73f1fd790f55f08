#pragma once

#include "Bridge/BrowserTab.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QThread;
class TabBridgeServer;

// The server browser extensions connect to on the loopback interface: it takes their tab lists,
// tells which browser is behind each connection, numbers the browsers and sends each tab its gain.
// The network work runs on the "varnick.bridge" thread; everything else belongs to the main thread.
class TabBridge final {
public:
    static constexpr std::uint16_t defaultPort = 48711;
    static constexpr std::array<std::string_view, 2> allowedOrigins { "chrome-extension://",
        "safari-web-extension://" };

    using TabsCallback = std::function<void(const std::string& browser, const std::vector<BrowserTab>& tabs)>;
    using DisconnectCallback = std::function<void(const std::string& browser)>;

    // The lsof that ties a connection to its browser, and how long it may run before it is killed
    // and the browser's claim is taken instead.
    struct Lsof {
        std::string path = "/usr/bin/lsof";
        std::chrono::milliseconds timeLimit { 2000 };
    };

    // What connections that have not identified a browser yet may hold: a newcomer beyond `limit`
    // closes the one that has waited longest, and none waits longer than `timeLimit` from its start.
    // A browser's extension sends its tabs as soon as it is connected, so only other clients wait.
    struct Waiting {
        std::size_t limit = 64;
        std::chrono::milliseconds timeLimit { 10000 };
    };

    // Does not listen yet. The port, lsof and the waiting limits are only ever other than the
    // defaults in tests.
    explicit TabBridge(std::uint16_t port = defaultPort);
    TabBridge(std::uint16_t port, Lsof lsof);
    TabBridge(std::uint16_t port, Lsof lsof, Waiting waiting);
    // Stops the bridge first.
    ~TabBridge();
    TabBridge(const TabBridge&) = delete;
    TabBridge& operator=(const TabBridge&) = delete;

    // Called on the main queue after every accepted "tabs" message.
    TabsCallback onTabs;
    // Called on the main queue when a connection whose browser was known ends.
    DisconnectCallback onDisconnect;

    // Starts listening on 127.0.0.1. Called once, on the main thread, after the callbacks are set;
    // failures are only logged.
    void start();

    // Closes every connection and ends the bridge thread, killing a peer lookup under way; no
    // callback is called from then on. Main thread; waits for the thread, serving the main queue
    // meanwhile. Once stopped, the bridge stays stopped.
    void stop();

    // Sends every tab whose gain moved by 0.005 or more since it was last sent (or that was never
    // sent one since the last reset) a "gain" message over a connection of the browser. Main thread.
    void send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs);

    // The browsers of all connections whose browser is known. Main thread.
    std::set<std::string> connectedBrowsers() const;

private:
    friend class TabBridgeServer;
    using ConnectionID = std::uint64_t;

    // The hops the bridge thread makes to the main queue.
    void connectionOpened(ConnectionID connection);
    void connectionEnded(ConnectionID connection);
    std::optional<std::string> detectedBrowser(ConnectionID connection) const;
    void setDetected(ConnectionID connection, const std::string& browser);
    std::int64_t slot(const std::string& browser);
    void deliver(ConnectionID connection, const std::string& browser, const std::vector<BrowserTab>& tabs);
    // Forgets the gains sent to the browser's tabs, so that each is sent again.
    void forgetSentGains(const std::string& browser);

    // The bundle identifier of the application whose process holds the other end of a loopback
    // connection from the given port. Blocks while lsof runs: at most its time limit, less once
    // `abandoned` answers true; nothing when lsof was killed.
    static std::optional<std::string> bundleID(
        const Lsof& lsof, std::uint16_t peerPort, const std::function<bool()>& abandoned);

    // Live connections, with their browser once their first "tabs" message was handled.
    std::map<ConnectionID, std::optional<std::string>> m_connections;
    // The browser determined for a connection, so that it is determined once per connection.
    std::map<ConnectionID, std::string> m_detected;
    // Last gain sent per tab key; a browser's entries are forgotten when one of its connections ends
    // or a new one is identified.
    std::unordered_map<std::int64_t, double> m_sentGains;
    // Slot per browser; a browser keeps its slot for the life of the process.
    std::map<std::string, std::int64_t> m_slots;

    // Work that reaches the main queue after the bridge is gone finds this expired and does nothing.
    std::shared_ptr<TabBridge*> m_self;
    std::unique_ptr<QThread> m_thread;
    // Lives on m_thread, which deletes it.
    TabBridgeServer* m_server = nullptr;
};
