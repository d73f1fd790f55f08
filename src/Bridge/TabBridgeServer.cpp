#include "Bridge/TabBridgeServer.h"

#include "Bridge/TabsMessage.h"
#include "Bridge/UpgradeRequest.h"
#include "Core/Defaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <chrono>
#include <string_view>

namespace {

// A client that has not finished its upgrade request by then is dropped.
constexpr std::chrono::seconds handshakeTimeout { 10 };
// Far above any real tab list (500 tabs take about 80 KiB), far below what could exhaust memory.
constexpr qint64 maxMessageSize = 4 * 1024 * 1024;

constexpr char rejection[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string_view view(const QByteArray& bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

template <class Work> void TabBridgeServer::onMain(Work work) const
{
    platform::dispatch::MainQueue::async([bridge = m_bridge, work = std::move(work)] {
        if (const auto alive = bridge.lock())
            work(**alive);
    });
}

template <class Result, class Work> Result TabBridgeServer::onMainSync(Result fallback, Work work) const
{
    Result result = std::move(fallback);
    platform::dispatch::MainQueue::sync([&] {
        if (const auto alive = m_bridge.lock())
            result = work(**alive);
    });
    return result;
}

TabBridgeServer::TabBridgeServer(std::uint16_t port, TabBridge::Lsof lsof, std::weak_ptr<TabBridge*> bridge)
    : m_port(port)
    , m_lsof(std::move(lsof))
    , m_bridge(std::move(bridge))
    , m_listener(new QTcpServer(this))
    , m_upgrader(new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this))
{
    m_upgrader->setHandshakeTimeout(handshakeTimeout);
    connect(m_listener, &QTcpServer::newConnection, this, &TabBridgeServer::takePendingConnections);
    connect(m_listener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        platform::log::write("바르닉 브리지 실패: " + m_listener->errorString().toStdString());
    });
    connect(m_upgrader, &QWebSocketServer::newConnection, this, &TabBridgeServer::accept);
}

TabBridgeServer::~TabBridgeServer()
{
    // Nothing a socket signals while it is torn down reaches the bridge any more.
    for (QObject* child : children())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void TabBridgeServer::listen()
{
    // On Linux a listening QTcpServer reuses its address, so a restarted program binds again at once.
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), m_port))
        platform::log::write("바르닉 브리지 시작 실패: " + m_listener->errorString().toStdString());
}

void TabBridgeServer::sendMessages(std::uint64_t connection, const std::vector<QByteArray>& messages)
{
    const auto entry = m_connections.find(connection);
    if (entry == m_connections.end())
        return;
    for (const QByteArray& message : messages)
        entry->second->sendTextMessage(QString::fromUtf8(message));
}

void TabBridgeServer::takePendingConnections()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        socket->setParent(this);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(handshakeTimeout);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TabBridgeServer::inspect(QTcpSocket* socket)
{
    // Peeking leaves the request in the socket for the WebSocket server to read.
    const QByteArray buffer = socket->peek(static_cast<qint64>(UpgradeRequest::maxHeadSize));
    const auto length = UpgradeRequest::headLength(view(buffer));
    if (!length) {
        if (static_cast<std::size_t>(buffer.size()) >= UpgradeRequest::maxHeadSize)
            reject(socket);
        return;
    }
    if (originAccepted(UpgradeRequest::origin(view(buffer).substr(0, *length))))
        upgrade(socket);
    else
        reject(socket);
}

bool TabBridgeServer::originAccepted(const std::string& origin)
{
    const bool accepted = std::any_of(TabBridge::allowedOrigins.begin(), TabBridge::allowedOrigins.end(),
        [&](std::string_view prefix) { return origin.starts_with(prefix); });
    if (accepted && origin.starts_with("safari-web-extension://"))
        ++m_safariHandshakes;
    return accepted;
}

void TabBridgeServer::reject(QTcpSocket* socket)
{
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->write(rejection);
    socket->disconnectFromHost();
}

void TabBridgeServer::upgrade(QTcpSocket* socket)
{
    QObject::disconnect(socket, nullptr, this, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    delete socket->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    m_upgrader->handleConnection(socket);
}

void TabBridgeServer::accept()
{
    while (QWebSocket* socket = m_upgrader->nextPendingConnection()) {
        const ConnectionID connection = m_nextConnection++;
        const std::uint16_t peerPort = socket->peerPort();
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maxMessageSize);
        socket->setMaxAllowedIncomingMessageSize(maxMessageSize);
        m_connections.emplace(connection, socket);
        onMain([connection](TabBridge& bridge) { bridge.connectionOpened(connection); });

        connect(socket, &QWebSocket::disconnected, this, [this, connection] { end(connection); });
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, connection, peerPort](const QString& message) { handle(connection, peerPort, message.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, connection, peerPort](const QByteArray& message) { handle(connection, peerPort, message); });
    }
}

void TabBridgeServer::end(ConnectionID connection)
{
    if (const auto entry = m_connections.find(connection); entry != m_connections.end()) {
        entry->second->deleteLater();
        m_connections.erase(entry);
    }
    onMain([connection](TabBridge& bridge) { bridge.connectionEnded(connection); });
}

void TabBridgeServer::handle(ConnectionID connection, std::uint16_t peerPort, const QByteArray& payload)
{
    if (payload.isEmpty() || m_bridge.expired())
        return;
    const auto message = TabsMessage::parse(view(payload));
    if (!message)
        return;
    const std::string browser = identify(connection, peerPort, message->browser);
    const auto slot = onMainSync<std::int64_t>(0, [&](TabBridge& bridge) { return bridge.slot(browser); });
    onMain([connection, browser, tabs = message->browserTabs(slot, browser)](
               TabBridge& bridge) { bridge.deliver(connection, browser, tabs); });
}

std::string TabBridgeServer::identify(ConnectionID connection, std::uint16_t peerPort, const std::string& claim)
{
    const auto known = onMainSync<std::optional<std::string>>(
        std::nullopt, [connection](TabBridge& bridge) { return bridge.detectedBrowser(connection); });
    if (known)
        return *known;
    std::string browser = claim;
    // Safari's extension talks from a helper lsof cannot tie to Safari: after a Safari origin, believe the claim.
    const bool trusted = Defaults::safari().contains(claim) && m_safariHandshakes >= 1;
    if (!trusted) {
        if (auto found = TabBridge::bundleID(m_lsof, peerPort, [this] { return m_bridge.expired(); }))
            browser = std::move(*found);
    }
    platform::log::write("Varnick: extension connected from " + browser);
    onMain([connection, browser](TabBridge& bridge) { bridge.setDetected(connection, browser); });
    return browser;
}
