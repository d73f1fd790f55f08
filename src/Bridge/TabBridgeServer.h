#pragma once

#include "Bridge/TabBridge.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// The network side of the bridge, living on the "varnick.bridge" thread: the listener, the origin
// check of every upgrade request, the WebSocket connections and the handling of their messages.
// It reaches the bridge's main-thread state only through the main queue. Connections that have not
// identified a browser are held to the bridge's waiting limits, so that local clients that never
// do cannot take the program's open files or its extension's place.
class TabBridgeServer final : public QObject {
    Q_OBJECT

public:
    TabBridgeServer(
        std::uint16_t port, TabBridge::Lsof lsof, TabBridge::Waiting waiting, std::weak_ptr<TabBridge*> bridge);
    ~TabBridgeServer() override;

    void listen();
    // Sends each message as one text message on the connection, if it is still open.
    void sendMessages(std::uint64_t connection, const std::vector<QByteArray>& messages);

private:
    using ConnectionID = std::uint64_t;

    // One accepted TCP connection, from its upgrade request to its end.
    struct Connection {
        QPointer<QTcpSocket> tcp;
        // Set once the WebSocket handshake is done; the server's own until then.
        QWebSocket* socket = nullptr;
        bool handedToUpgrader = false;
        // Counted against the waiting limits until it identifies a browser, ends or is closed.
        bool waiting = true;
        QDeadlineTimer deadline;
    };

    void takePendingConnections();
    void admit(QTcpSocket* socket);
    void inspect(ConnectionID connection);
    bool originAccepted(const std::string& origin);
    void reject(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket);
    void accept();
    void end(ConnectionID connection);
    void handle(ConnectionID connection, std::uint16_t peerPort, const QByteArray& payload);
    std::optional<std::string> identify(ConnectionID connection, std::uint16_t peerPort, const std::string& claim);

    // The waiting limits: makes room for one more, closes those past their time, closes one.
    void makeRoom();
    void closeExpired();
    void close(Connection& connection);
    std::size_t waitingCount() const;
    // Whether the other end has closed or reset the connection, as the socket itself tells now.
    static bool peerGone(const Connection& connection);

    // Runs the work on the main queue, later, if the bridge still exists then.
    template <class Work> void onMain(Work work) const;
    // Runs the work on the main queue and waits for its result; the fallback when the bridge is gone.
    template <class Result, class Work> Result onMainSync(Result fallback, Work work) const;

    const std::uint16_t m_port;
    const TabBridge::Lsof m_lsof;
    const TabBridge::Waiting m_waiting;
    const std::weak_ptr<TabBridge*> m_bridge;
    QTcpServer* m_listener;
    QWebSocketServer* m_upgrader;
    // Runs while connections wait, to close those past their time.
    QTimer* m_waitingTimer;
    // Every accepted connection, in the order they came.
    std::map<ConnectionID, Connection> m_connections;
    ConnectionID m_nextConnection = 1;
    // Set while newcomers close waiting connections, so that one log line tells of a whole flood.
    bool m_crowded = false;
    // Accepted handshakes whose origin was a Safari extension's; never decreases.
    int m_safariHandshakes = 0;
};
