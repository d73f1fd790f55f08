/*
 * Runs on the bridge thread and carries each connection from a raw TCP socket to an identified
 * browser whose tab lists reach TabBridge. The listener's sockets pass through admit and inspect,
 * which checks the request head before the WebSocket server takes over, and accept then ties the
 * finished WebSocket back to its entry in m_connections. That table is shared by all stages, and
 * an entry counts as waiting until identify settles its browser or close gives it up. State kept
 * by TabBridge is touched through onMain and onMainSync, which do nothing once the bridge has
 * expired.
 */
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
#include <poll.h>
#include <string_view>

namespace {

// The WebSocket server's own limit for the handshake it takes over; the waiting limits are the tighter.
constexpr std::chrono::seconds kHandshakeTimeout { 10 };
// How often connections that wait are looked at; the time limit is kept to this much.
constexpr std::chrono::milliseconds kWaitingCheck { 250 };
// Far above any real tab list (500 tabs take about 80 KiB), far below what could exhaust memory.
constexpr qint64 kMaxMessageSize = 4 * 1024 * 1024;

constexpr char kRejection[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Copies nothing, so the view is good only while the byte array lives unchanged.
std::string_view view(const QByteArray& bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

} // namespace

// Returns before the work has run, so the work must capture by value. The weak pointer is locked
// on the main queue, where stop resets the owner, so the bridge cannot expire halfway through the
// work.
template <class Work> void TabBridgeServer::onMain(Work work) const
{
    platform::dispatch::MainQueue::async([bridge = m_bridge, work = std::move(work)] {
        if (const auto alive = bridge.lock())
            work(**alive);
    });
}

// Blocks the bridge thread until the main queue has run the work, which may therefore capture
// locals by reference. The caller gets the fallback when the bridge has expired.
template <class Result, class Work> Result TabBridgeServer::onMainSync(Result fallback, Work work) const
{
    Result result = std::move(fallback);
    platform::dispatch::MainQueue::sync([&] {
        if (const auto alive = m_bridge.lock())
            result = work(**alive);
    });
    return result;
}

TabBridgeServer::TabBridgeServer(
    std::uint16_t port, TabBridge::Lsof lsof, TabBridge::Waiting waiting, std::weak_ptr<TabBridge*> bridge)
    : m_port(port)
    , m_lsof(std::move(lsof))
    , m_waiting(waiting)
    , m_bridge(std::move(bridge))
    , m_listener(new QTcpServer(this))
    , m_upgrader(new QWebSocketServer(QString(), QWebSocketServer::NonSecureMode, this))
    , m_waitingTimer(new QTimer(this))
{
    m_upgrader->setHandshakeTimeout(kHandshakeTimeout);
    // A time limit shorter than the usual check shortens the interval too: 10000 ms is checked
    // every 250 ms, but 100 ms every 100 ms.
    m_waitingTimer->setInterval(std::min<std::chrono::milliseconds>(kWaitingCheck, m_waiting.timeLimit));
    connect(m_waitingTimer, &QTimer::timeout, this, &TabBridgeServer::closeExpired);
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
    // A TCP socket handed to the WebSocket server need not be a child of this object any more, so
    // the entries are walked as well. Otherwise its destroyed signal could still ask for an erase
    // from m_connections during teardown.
    for (const auto& [id, connection] : m_connections) {
        if (connection.tcp)
            QObject::disconnect(connection.tcp, nullptr, this, nullptr);
    }
}

void TabBridgeServer::listen()
{
    // On Linux a listening QTcpServer reuses its address, so a restarted program binds again at once.
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), m_port))
        platform::log::write("바르닉 브리지 시작 실패: " + m_listener->errorString().toStdString());
}

void TabBridgeServer::sendMessages(std::uint64_t connection, const std::vector<QByteArray>& messages)
{
    // The messages were queued from the main thread, so the connection may have ended since; they
    // are then dropped.
    const auto entry = m_connections.find(connection);
    if (entry == m_connections.end() || !entry->second.socket)
        return;
    for (const QByteArray& message : messages)
        entry->second.socket->sendTextMessage(QString::fromUtf8(message));
}

void TabBridgeServer::takePendingConnections()
{
    // One signal may stand for several pending sockets, so the queue is drained.
    while (QTcpSocket* socket = m_listener->nextPendingConnection())
        admit(socket);
}

void TabBridgeServer::admit(QTcpSocket* socket)
{
    // Room is made before the newcomer is counted: with a limit of 64 and 64 waiting, one is
    // closed, leaving 63, and the newcomer makes 64 again.
    makeRoom();
    // Ids only grow, which lets makeRoom take the first waiting entry it meets as the oldest.
    const ConnectionID connection = m_nextConnection++;
    socket->setParent(this);
    m_connections.emplace(connection, Connection { .tcp = socket, .deadline = QDeadlineTimer(m_waiting.timeLimit) });
    if (!m_waitingTimer->isActive())
        m_waitingTimer->start();
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] { inspect(connection); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Until a WebSocket is made of it, the connection is over when the socket goes, whoever deletes it.
    connect(socket, &QObject::destroyed, this, [this, connection] { m_connections.erase(connection); });
}

void TabBridgeServer::makeRoom()
{
    if (waitingCount() < m_waiting.limit) {
        // Finding room again rearms the log line, so each crowded spell is logged once and not
        // once per newcomer.
        m_crowded = false;
        return;
    }
    if (!m_crowded)
        platform::log::write("Varnick: too many connections to the bridge have not identified a browser; "
                             "each new one closes the one that waited longest");
    m_crowded = true;
    const auto oldest = std::find_if(
        m_connections.begin(), m_connections.end(), [](const auto& entry) { return entry.second.waiting; });
    if (oldest != m_connections.end())
        close(oldest->second);
}

void TabBridgeServer::closeExpired()
{
    // Ids are collected first because closing a connection can erase its entry, which would break
    // a loop over the map. Each id is looked up again for the same reason.
    std::vector<ConnectionID> expired;
    for (const auto& [id, connection] : m_connections) {
        if (connection.waiting && connection.deadline.hasExpired())
            expired.push_back(id);
    }
    for (const ConnectionID id : expired) {
        if (const auto entry = m_connections.find(id); entry != m_connections.end())
            close(entry->second);
    }
    if (waitingCount() == 0)
        m_waitingTimer->stop();
}

void TabBridgeServer::close(Connection& connection)
{
    // Marked first: closing may end the entry at once, or only once the socket is deleted.
    connection.waiting = false;
    // Aborting the WebSocket can run end at once and erase this entry, so the reference must not
    // be used after it.
    if (connection.socket) {
        connection.socket->abort();
    } else if (QTcpSocket* tcp = connection.tcp.data()) {
        tcp->abort();
        // The WebSocket server deletes what it was handed when it ends; the rest is the server's own.
        if (!connection.handedToUpgrader)
            tcp->deleteLater();
    }
}

std::size_t TabBridgeServer::waitingCount() const
{
    return static_cast<std::size_t>(std::count_if(
        m_connections.begin(), m_connections.end(), [](const auto& entry) { return entry.second.waiting; }));
}

// Asks the kernel without waiting, because Qt cannot report a disconnect while this thread is
// blocked in lsof. A descriptor of -1 means the socket is already closed. POLLHUP and POLLERR are
// reported even though they are not requested.
bool TabBridgeServer::peerGone(const Connection& connection)
{
    const QTcpSocket* tcp = connection.tcp.data();
    if (!tcp)
        return true;
    pollfd descriptor { .fd = static_cast<int>(tcp->socketDescriptor()), .events = POLLRDHUP, .revents = 0 };
    return descriptor.fd < 0
        || (::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
}

void TabBridgeServer::inspect(ConnectionID connection)
{
    const auto entry = m_connections.find(connection);
    if (entry == m_connections.end() || !entry->second.tcp)
        return;
    QTcpSocket* socket = entry->second.tcp.data();
    // Peeking leaves the request in the socket for the WebSocket server to read.
    const QByteArray buffer = socket->peek(static_cast<qint64>(UpgradeRequest::maxHeadSize));
    // An incomplete head waits for the next readyRead, which peeks again from the first byte. Once
    // the peek is full and still holds no complete head, more data could not help, so the request
    // is rejected.
    const auto length = UpgradeRequest::headLength(view(buffer));
    if (!length) {
        if (static_cast<std::size_t>(buffer.size()) >= UpgradeRequest::maxHeadSize)
            reject(socket);
        return;
    }
    if (originAccepted(UpgradeRequest::origin(view(buffer).substr(0, *length)))) {
        // Set before the hand-over: accept finds the entry by this flag, and close uses it to tell
        // who deletes the socket.
        entry->second.handedToUpgrader = true;
        upgrade(socket);
    } else {
        reject(socket);
    }
}

bool TabBridgeServer::originAccepted(const std::string& origin)
{
    const bool accepted = std::any_of(TabBridge::allowedOrigins.begin(), TabBridge::allowedOrigins.end(),
        [&](std::string_view prefix) { return origin.starts_with(prefix); });
    // identify consults this count before it takes a Safari claim without running lsof.
    if (accepted && origin.starts_with("safari-web-extension://"))
        ++m_safariHandshakes;
    return accepted;
}

// Later bytes must not trigger a second answer, so readyRead is cut first. disconnectFromHost
// sends the pending reply before closing, where abort would discard it. The disconnected signal
// then deletes the socket, and its destruction erases the entry.
void TabBridgeServer::reject(QTcpSocket* socket)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    socket->write(kRejection);
    socket->disconnectFromHost();
}

// From here the WebSocket server reads the request and manages the socket's lifetime, so both
// handlers that would interfere are removed. The destroyed handler stays, so a failed handshake
// still clears the entry.
void TabBridgeServer::upgrade(QTcpSocket* socket)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_upgrader->handleConnection(socket);
}

void TabBridgeServer::accept()
{
    while (QWebSocket* socket = m_upgrader->nextPendingConnection()) {
        const std::uint16_t peerPort = socket->peerPort();
        // The new WebSocket is matched to its TCP socket by peer port; entries that already have a
        // WebSocket are passed over.
        const auto entry = std::find_if(m_connections.begin(), m_connections.end(), [&](const auto& candidate) {
            const Connection& connection = candidate.second;
            return connection.handedToUpgrader && !connection.socket && connection.tcp
                && connection.tcp->peerPort() == peerPort;
        });
        socket->setParent(this);
        if (entry == m_connections.end()) {
            // closed while its handshake was under way
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const ConnectionID connection = entry->first;
        entry->second.socket = socket;
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageSize);
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageSize);
        // Queued before the handlers below are connected, so the bridge hears of the opening
        // before any tabs or end of this connection.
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
        // This runs inside the socket's own disconnected signal, so deletion has to wait for the
        // event loop.
        if (entry->second.socket)
            entry->second.socket->deleteLater();
        // The WebSocket took the TCP socket's signals over, its end among them: the entry goes now.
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
    const auto identified = identify(connection, peerPort, message->browser);
    if (!identified)
        return;
    const std::string& browser = *identified;
    // The slot is needed before the tabs can be keyed, hence the blocking call. It fills a key's
    // upper 32 bits: tab 7 of the browser in slot 1 has key 4294967303. The fallback 0 does no
    // harm, since an expired bridge drops the delivery as well.
    const auto slot = onMainSync<std::int64_t>(0, [&](TabBridge& bridge) { return bridge.slot(browser); });
    onMain([connection, browser, tabs = message->browserTabs(slot, browser)](
               TabBridge& bridge) { bridge.deliver(connection, browser, tabs); });
}

std::optional<std::string> TabBridgeServer::identify(
    ConnectionID connection, std::uint16_t peerPort, const std::string& claim)
{
    // The first answer holds for the whole connection, so later messages skip lsof and their
    // claims are ignored.
    const auto known = onMainSync<std::optional<std::string>>(
        std::nullopt, [connection](TabBridge& bridge) { return bridge.detectedBrowser(connection); });
    if (known)
        return known;
    // The claim stands when lsof is killed or finds no application.
    std::string browser = claim;
    // Safari's extension talks from a helper lsof cannot tie to Safari: after a Safari origin, believe the claim.
    const bool trusted = Defaults::safari().contains(claim) && m_safariHandshakes >= 1;
    if (!trusted) {
        if (auto found = TabBridge::bundleID(m_lsof, peerPort, [this] { return m_bridge.expired(); }))
            browser = std::move(*found);
    }
    // A peer gone before it was identified (its process is then no longer found) changes nothing.
    const auto entry = m_connections.find(connection);
    if (entry == m_connections.end() || peerGone(entry->second))
        return std::nullopt;
    // Neither the deadline nor a crowd of newcomers closes the connection from here on.
    entry->second.waiting = false;
    platform::log::write("Varnick: extension connected from " + browser);
    onMain([connection, browser](TabBridge& bridge) { bridge.setDetected(connection, browser); });
    return browser;
}
