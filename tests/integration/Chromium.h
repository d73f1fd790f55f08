#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace testsupport {

// A headless Chromium with one unpacked extension loaded, playing sound through the audio session
// the test process reaches, driven over its DevTools protocol. It runs in a process group of its own,
// which is killed with the object: no browser process outlives the test, whichever way it ends.
class Chromium {
public:
    Chromium(const std::filesystem::path& folder, const std::filesystem::path& extension);
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // Started, and its DevTools socket connected.
    bool isReady() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }

    // Opens a tab on the address; its target id.
    std::optional<QString> openPage(const QUrl& url);
    bool closePage(const QString& targetId);
    // Evaluates the expression in the page; whether it ran without an exception.
    bool evaluate(const QString& targetId, const QString& expression);
    // The addresses of the browser's targets of one type ("page", "service_worker").
    std::vector<QString> targetUrls(const QString& type);

    // The id the browser gives an unpacked extension whose manifest holds this public key.
    static QString extensionID(const QByteArray& base64Key);

private:
    bool connectDevTools(const std::filesystem::path& profile);
    // Sends one command and waits (bounded) for its result; nothing on an error or no answer.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params, const QString& session = {});

    QProcess m_process;
    QWebSocket m_devTools;
    bool m_ready = false;
    int m_nextID = 1;
    std::map<int, QJsonObject> m_answers;
};

// Serves fixed pages over plain HTTP on the loopback interface: the extension's content scripts
// run on web pages, not on file addresses.
class PageServer final : public QObject {
public:
    PageServer();
    void add(const QByteArray& path, const QByteArray& body, const QByteArray& type = "text/html; charset=utf-8")
    {
        m_pages[path] = { body, type };
    }
    QUrl url(const QString& path) const;

private:
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QMap<QByteArray, std::pair<QByteArray, QByteArray>> m_pages; // body and content type
};

} // namespace testsupport
