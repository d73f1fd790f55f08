#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QTcpServer>
#include <QUrl>

#include <vector>

class QTcpSocket;

namespace testsupport {

// A plain-HTTP server on the loopback interface that records every request and answers each path
// with the response the test set (200 with "{}" by default). One request per connection.
class HttpTestServer final : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Response {
        int status = 200;
        QByteArray body = "{}";
    };

    HttpTestServer();
    ~HttpTestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& path) const;
    void respond(const QByteArray& path, Response response);

    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<Request> requestsTo(const QByteArray& path) const;
    // Spins the event loop until count requests to the path have arrived; false after 10 s.
    bool waitForRequests(const QByteArray& path, size_t count);

private:
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QMap<QByteArray, Response> m_responses;
    std::vector<Request> m_requests;
};

} // namespace testsupport
