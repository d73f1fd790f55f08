#pragma once

#include "Bridge/TabBridge.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// The network side of the bridge, living on the "varnick.bridge" thread: the listener, the origin
// check of every upgrade request, the WebSocket connections and the handling of their messages.
// It reaches the bridge's main-thread state only through the main queue.
class TabBridgeServer final : public QObject {
    Q_OBJECT

public:
    TabBridgeServer(std::uint16_t port, TabBridge::Lsof lsof, std::weak_ptr<TabBridge*> bridge);
    ~TabBridgeServer() override;

    void listen();
    // Sends each message as one text message on the connection, if it is still open.
    void sendMessages(std::uint64_t connection, const std::vector<QByteArray>& messages);

private:
    using ConnectionID = std::uint64_t;

    void takePendingConnections();
    void inspect(QTcpSocket* socket);
    bool originAccepted(const std::string& origin);
    void reject(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket);
    void accept();
    void end(ConnectionID connection);
    void handle(ConnectionID connection, std::uint16_t peerPort, const QByteArray& payload);
    std::string identify(ConnectionID connection, std::uint16_t peerPort, const std::string& claim);

    // Runs the work on the main queue, later, if the bridge still exists then.
    template <class Work> void onMain(Work work) const;
    // Runs the work on the main queue and waits for its result; the fallback when the bridge is gone.
    template <class Result, class Work> Result onMainSync(Result fallback, Work work) const;

    const std::uint16_t m_port;
    const TabBridge::Lsof m_lsof;
    const std::weak_ptr<TabBridge*> m_bridge;
    QTcpServer* m_listener;
    QWebSocketServer* m_upgrader;
    std::map<ConnectionID, QWebSocket*> m_connections;
    ConnectionID m_nextConnection = 1;
    // Accepted handshakes whose origin was a Safari extension's; never decreases.
    int m_safariHandshakes = 0;
};
