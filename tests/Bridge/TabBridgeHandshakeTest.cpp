/*
 * Checks how the bridge answers a WebSocket upgrade, first as raw HTTP text and then as a
 * QWebSocket sees it. The raw tests build a request with upgradeRequest, pass it through
 * statusLine and compare the first line of the reply, 101 for an accepted request and 403 for a
 * refused one. The last test puts a web page's socket next to an open extension connection.
 */
#include "Bridge/TabBridge.h"
#include "BridgeTestSupport.h"

#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace bridgetest;

// Sends a raw upgrade request and returns the status line of the answer, or what came before the
// server closed the connection.
std::string statusLine(std::uint16_t port, const std::string& request)
{
    QTcpSocket socket;
    // The bridge listens from a thread of its own, so an early attempt can be refused. The socket
    // then falls back to the unconnected state and the next round tries again.
    bool connected = spinUntil([&] {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.state() == QAbstractSocket::ConnectedState;
    });
    if (!connected)
        return "no connection";
    socket.write(request.data(), static_cast<qint64>(request.size()));
    QByteArray answer;
    spinUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer.left(answer.indexOf("\r\n")).toStdString();
}

// Extra headers must each end in CRLF, because the blank line that closes the request follows them
// directly. An empty string gives a request without an Origin.
std::string upgradeRequest(std::uint16_t port, const std::string& headers)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n"
        + headers + "\r\n";
}

// The header name matches in any case, but the scheme is case-sensitive and must start the value.
// Of two Origin headers the first one decides.
TEST(TabBridgeHandshake, AcceptsOnlyExtensionOrigins)
{
    struct Case {
        const char* name;
        std::string headers;
        bool accepted;
    };
    const Case cases[] = {
        { "capitalised Origin of a Chrome extension", "Origin: chrome-extension://abcdefghijklmnop/\r\n", true },
        { "lower-case origin of a Safari extension", "origin: safari-web-extension://0A1B2C/\r\n", true },
        { "upper-case ORIGIN", "ORIGIN: chrome-extension://abc/\r\n", true },
        { "web page", "Origin: https://example.com\r\n", false },
        { "no origin", "", false },
        { "prefix in another case", "Origin: Chrome-Extension://abc/\r\n", false },
        { "prefix later in the value", "Origin: https://chrome-extension://abc/\r\n", false },
        { "first origin is a web page", "Origin: https://example.com\r\nOrigin: chrome-extension://abc/\r\n", false },
        { "first origin is an extension", "Origin: chrome-extension://abc/\r\nOrigin: https://example.com\r\n", true },
        { "not the origin header", "Sec-WebSocket-Origin: chrome-extension://abc/\r\n", false },
    };
    TabBridge bridge(port(20));
    bridge.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string status = statusLine(port(20), upgradeRequest(port(20), c.headers));
        if (c.accepted)
            EXPECT_EQ(status, "HTTP/1.1 101 Switching Protocols");
        else
            EXPECT_EQ(status, "HTTP/1.1 403 Forbidden");
    }
}

TEST(TabBridgeHandshake, AnOverlongRequestIsRejected)
{
    TabBridge bridge(port(21));
    bridge.start();
    // The 400 lines add 22690 bytes. The Origin is one the table above has accepted, so the length
    // alone must cause the 403.
    std::string padding;
    for (int i = 0; i < 400; ++i)
        padding += "X-Padding-" + std::to_string(i) + ": " + std::string(40, 'p') + "\r\n";
    EXPECT_EQ(statusLine(port(21), upgradeRequest(port(21), "Origin: chrome-extension://abc/\r\n" + padding)),
        "HTTP/1.1 403 Forbidden");
}

TEST(TabBridgeHandshake, AWebPageNeverGetsAConnection)
{
    TabBridge bridge(port(22));
    bridge.start();
    Client extension;
    ASSERT_TRUE(extension.open(port(22)));

    QWebSocket page(QStringLiteral("https://example.com"));
    bool connected = false;
    bool failed = false;
    QObject::connect(&page, &QWebSocket::connected, [&] { connected = true; });
    // QWebSocket::error names both a getter and a signal, so the signal has to be picked by its
    // argument type.
    QObject::connect(&page, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), [&] { failed = true; });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port(22))));
    ASSERT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_FALSE(connected);
    EXPECT_TRUE(extension.isConnected());
}

} // namespace
