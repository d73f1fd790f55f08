#include "Services/HttpTestServer.h"

#include "support/EventLoop.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

namespace testsupport {

HttpTestServer::HttpTestServer()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the test server cannot listen");
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::accept);
}

HttpTestServer::~HttpTestServer()
{
    // Open connections would report their end to the members already gone.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        delete socket;
    }
}

QUrl HttpTestServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpTestServer::respond(const QByteArray& path, Response response)
{
    m_responses[path] = std::move(response);
}

std::vector<HttpTestServer::Request> HttpTestServer::requestsTo(const QByteArray& path) const
{
    std::vector<Request> matching;
    for (const auto& request : m_requests)
        if (request.path == path)
            matching.push_back(request);
    return matching;
}

bool HttpTestServer::waitForRequests(const QByteArray& path, size_t count)
{
    return spinUntil([&] { return requestsTo(path).size() >= count; });
}

void HttpTestServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::read(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request { requestLine.value(0), requestLine.value(1), {}, {} };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    m_requests.push_back(request);
    answer(socket, request);
}

void HttpTestServer::answer(QTcpSocket* socket, const Request& request)
{
    const Response response = m_responses.value(request.path);
    // Not Modified carries no body.
    const QByteArray body = response.status == 304 ? QByteArray() : response.body;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
    reply += "Content-Type: application/json\r\nConnection: close\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace testsupport
