/*
 * Starts a headless browser as a child process and drives it over its DevTools WebSocket, and
 * serves test pages over loopback HTTP. The constructor launches the browser, learns the port it
 * chose from a file in the profile, asks that port for the socket's address and connects. From
 * then on the page and target methods go through call(), which numbers a command and spins the
 * event loop until the answer with that number arrives. The waits run the event loop, so a
 * PageServer living in the same thread can serve the browser meanwhile.
 */
#include "integration/Chromium.h"

#include "support/EventLoop.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

#include <csignal>
#include <unistd.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

QString browserProgram()
{
    // the Debian wrapper script would stand between the test and the browser's own pid
    const QString real = QStringLiteral("/usr/lib/chromium/chromium");
    // The bare name leaves the search to the PATH.
    return QFile::exists(real) ? real : QStringLiteral("chromium");
}

// Chromium writes this file into its profile once it listens, with the port on the first line. A
// missing file, or a first line that is not yet a number from 1 to 65535, gives nothing, so the
// caller can simply poll.
std::optional<quint16> devToolsPort(const std::filesystem::path& profile)
{
    QFile file(QString::fromStdString((profile / "DevToolsActivePort").string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const auto port = file.readLine().trimmed().toUShort(&ok);
    return ok && port != 0 ? std::optional<quint16>(port) : std::nullopt;
}

std::optional<QUrl> browserSocketUrl(quint16 port)
{
    QNetworkAccessManager network;
    QNetworkReply* reply
        = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/version").arg(port))));
    spinUntil([&] { return reply->isFinished(); }, 10s);
    std::optional<QUrl> url;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        const auto address
            = QJsonDocument::fromJson(reply->readAll()).object().value("webSocketDebuggerUrl").toString();
        if (!address.isEmpty())
            url = QUrl(address);
    }
    // The reply belongs to the manager on this stack frame, so its body has to be read before
    // returning. The abort ends a request that ran into the 10 s limit.
    reply->abort();
    reply->deleteLater();
    return url;
}

} // namespace

Chromium::Chromium(const std::filesystem::path& folder, const std::filesystem::path& extension)
{
    const auto profile = folder / "chromium-profile";
    const QString extensionPath = QString::fromStdString(extension.string());
    const QString log = QString::fromStdString((folder / "chromium.log").string());
    m_process.setStandardOutputFile(log);
    // Both streams share one log: appending keeps the opening for stderr from truncating what
    // stdout opened.
    m_process.setStandardErrorFile(log, QIODevice::Append);
    // a group of its own, so that one signal ends the browser and every helper process it started
    m_process.setChildProcessModifier([] { ::setsid(); });
    // Port 0 lets the browser pick a free debugging port, which is why it must be read back from
    // the profile. The two media-stream switches grant the microphone without a prompt and supply
    // a fake device, and the autoplay switch lets pages sound without a click.
    m_process.start(browserProgram(),
        { QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--user-data-dir=") + QString::fromStdString(profile.string()),
            QStringLiteral("--load-extension=") + extensionPath,
            QStringLiteral("--disable-extensions-except=") + extensionPath,
            QStringLiteral("--autoplay-policy=no-user-gesture-required"),
            QStringLiteral("--use-fake-ui-for-media-stream"), QStringLiteral("--use-fake-device-for-media-stream"),
            QStringLiteral("--remote-debugging-port=0"), QStringLiteral("about:blank") });
    m_ready = m_process.waitForStarted(10000) && connectDevTools(profile);
}

Chromium::~Chromium()
{
    m_devTools.abort();
    // This check must come before the kill: without a process the id is 0, and signalling group 0
    // would hit the test's own group. The negative id reaches the whole group because setsid made
    // the browser its leader.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
}

bool Chromium::connectDevTools(const std::filesystem::path& profile)
{
    std::optional<quint16> port;
    // A browser that exits early ends the wait at once instead of using up the 20 s; the port is
    // then still empty and the connection fails.
    const bool written = spinUntil(
        [&] { return (port = devToolsPort(profile)).has_value() || m_process.state() == QProcess::NotRunning; }, 20s);
    if (!written || !port)
        return false;
    const auto url = browserSocketUrl(*port);
    if (!url)
        return false;
    // Answers carry the id of their command and are filed under it. Protocol events have no id and
    // are dropped.
    QObject::connect(&m_devTools, &QWebSocket::textMessageReceived, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains("id"))
            m_answers[message.value("id").toInt()] = message;
    });
    m_devTools.open(*url);
    return spinUntil([&] { return m_devTools.state() == QAbstractSocket::ConnectedState; }, 10s);
}

std::optional<QJsonObject> Chromium::call(const QString& method, const QJsonObject& params, const QString& session)
{
    if (!m_ready)
        return std::nullopt;
    const int id = m_nextID++;
    QJsonObject command { { "id", id }, { "method", method }, { "params", params } };
    if (!session.isEmpty())
        command.insert("sessionId", session);
    m_devTools.sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    // An answer that comes after the limit stays in the map under its own id. Ids only go up, so
    // it can't be taken for the answer to a later command.
    if (!spinUntil([&] { return m_answers.contains(id); }, 10s))
        return std::nullopt;
    const QJsonObject answer = m_answers[id];
    m_answers.erase(id);
    if (answer.contains("error"))
        return std::nullopt;
    return answer.value("result").toObject();
}

// Returns when the target exists, which may be before its page has loaded, so callers have to wait
// for what the page does.
std::optional<QString> Chromium::openPage(const QUrl& url)
{
    const auto result = call(QStringLiteral("Target.createTarget"), { { "url", url.toString() } });
    if (!result)
        return std::nullopt;
    return result->value("targetId").toString();
}

bool Chromium::closePage(const QString& targetId)
{
    const auto result = call(QStringLiteral("Target.closeTarget"), { { "targetId", targetId } });
    // An answer without a success field counts as closed.
    return result && result->value("success").toBool(true);
}

// Runtime.evaluate needs a session on the page, so one is attached for this call and detached
// again even when the evaluation failed. A promise is awaited, within the 10 s that call() allows.
bool Chromium::evaluate(const QString& targetId, const QString& expression)
{
    const auto attached
        = call(QStringLiteral("Target.attachToTarget"), { { "targetId", targetId }, { "flatten", true } });
    if (!attached)
        return false;
    const QString session = attached->value("sessionId").toString();
    const auto result = call(QStringLiteral("Runtime.evaluate"),
        { { "expression", expression }, { "awaitPromise", true }, { "returnByValue", true } }, session);
    call(QStringLiteral("Target.detachFromTarget"), { { "sessionId", session } });
    return result && !result->contains("exceptionDetails");
}

std::vector<QString> Chromium::targetUrls(const QString& type)
{
    std::vector<QString> urls;
    const auto result = call(QStringLiteral("Target.getTargets"), {});
    if (!result)
        return urls;
    for (const auto& info : result->value("targetInfos").toArray()) {
        if (info.toObject().value("type").toString() == type)
            urls.push_back(info.toObject().value("url").toString());
    }
    return urls;
}

QString Chromium::extensionID(const QByteArray& base64Key)
{
    // The id is the first 16 bytes of the key's SHA-256, as 32 hex digits moved to the letters a
    // to p: 0 becomes a, c (12) becomes m, f becomes p.
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromBase64(base64Key), QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    for (const char digit : digest)
        id += QChar('a' + QByteArray(1, digit).toInt(nullptr, 16));
    return id;
}

PageServer::PageServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl PageServer::url(const QString& path) const
{
    // The path goes in last, so a percent sequence in it is not taken for a placeholder.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void PageServer::answer(QTcpSocket* socket)
{
    // A request can arrive in pieces. What has come so far is kept on the socket itself, and
    // nothing is sent until the blank line that ends the headers.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    // From "GET /tone.html HTTP/1.1" this takes "/tone.html". A line without a second word gives
    // an empty path. The match is exact, so a query string would make a known page a 404.
    const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
    const bool found = m_pages.contains(path);
    const auto [body, type]
        = found ? m_pages.value(path) : std::pair<QByteArray, QByteArray>("not found", "text/plain");
    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") + QByteArray("Content-Type: ") + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes have been written, so the body is not cut short.
    socket->disconnectFromHost();
}

} // namespace testsupport
