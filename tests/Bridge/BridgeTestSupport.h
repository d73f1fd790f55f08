#pragma once

#include "Bridge/TabBridge.h"
#include "support/EventLoop.h"

#include <QString>
#include <QWebSocket>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bridgetest {

using namespace std::chrono_literals;

using testsupport::runEventLoop;
using testsupport::spinUntil;

// A browser extension's end of the bridge: a real WebSocket client on the main thread.
class Client {
public:
    explicit Client(const QString& origin = QStringLiteral("chrome-extension://abcdefghijklmnop/"));

    // Connects, retrying while the bridge is not listening yet.
    bool open(std::uint16_t port);
    void send(const std::string& text);
    void sendBinary(const std::string& bytes);
    // Waits until at least `count` messages have arrived in all.
    bool waitForMessages(std::size_t count);
    void close();
    bool isConnected() const;

    QWebSocket& socket() { return m_socket; }
    const std::vector<nlohmann::json>& messages() const { return m_messages; }

private:
    QWebSocket m_socket;
    std::vector<nlohmann::json> m_messages;
};

// Records what the bridge hands to the main thread.
struct Recorder {
    std::vector<std::pair<std::string, std::vector<BrowserTab>>> tabs;
    std::vector<std::string> disconnects;

    void attach(TabBridge& bridge);
    bool waitForTabs(std::size_t count);
};

// A "tabs" message claiming the browser, carrying the tab objects.
std::string tabsMessage(const std::string& browser, const nlohmann::json& tabs = nlohmann::json::array());

// Ports for bridges under test, one per test case so that cases can run side by side.
constexpr std::uint16_t port(int index)
{
    return static_cast<std::uint16_t>(28700 + index);
}

} // namespace bridgetest
