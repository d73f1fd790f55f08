/*
 * The tests' end of the bridge: a WebSocket client that collects what it receives, and a recorder
 * that stores the bridge's callbacks. Sends return at once, while opening, closing and waiting
 * spin the event loop until the socket state or the collected count is reached.
 */
#include "BridgeTestSupport.h"

#include <QCoreApplication>
#include <QUrl>

namespace bridgetest {

Client::Client(const QString& origin)
    : m_socket(origin)
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        // With exceptions off, text that is not JSON becomes a discarded value, which still counts
        // in waitForMessages.
        m_messages.push_back(nlohmann::json::parse(text.toStdString(), nullptr, false));
    });
}

bool Client::open(std::uint16_t port)
{
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(port));
    return spinUntil([&] {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            return true;
        // A refused attempt falls back to unconnected and is tried again; one still connecting is
        // left alone.
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            m_socket.open(url);
        return false;
    });
}

void Client::send(const std::string& text)
{
    m_socket.sendTextMessage(QString::fromStdString(text));
    m_socket.flush();
}

void Client::sendBinary(const std::string& bytes)
{
    m_socket.sendBinaryMessage(QByteArray::fromStdString(bytes));
    m_socket.flush();
}

bool Client::waitForMessages(std::size_t count)
{
    return spinUntil([&] { return m_messages.size() >= count; });
}

void Client::close()
{
    m_socket.close();
    spinUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
}

bool Client::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void Recorder::attach(TabBridge& bridge)
{
    // The callbacks keep this recorder's address, so it must outlive the bridge's use of them.
    bridge.onTabs
        = [this](const std::string& browser, const std::vector<BrowserTab>& list) { tabs.emplace_back(browser, list); };
    bridge.onDisconnect = [this](const std::string& browser) { disconnects.push_back(browser); };
}

bool Recorder::waitForTabs(std::size_t count)
{
    return spinUntil([&] { return tabs.size() >= count; });
}

std::string tabsMessage(const std::string& browser, const nlohmann::json& tabs)
{
    return nlohmann::json { { "type", "tabs" }, { "browser", browser }, { "tabs", tabs } }.dump();
}

} // namespace bridgetest
