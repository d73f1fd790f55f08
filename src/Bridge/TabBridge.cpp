#include "Bridge/TabBridge.h"

#include "Bridge/TabBridgeServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Gains closer than this to the last one sent for a tab are not sent again.
constexpr double kGainThreshold = 0.005;

std::optional<QByteArray> gainMessage(std::int64_t key, double gain, int fadeMs)
{
    // JSON has no NaN or infinity: such a gain cannot be written.
    if (!std::isfinite(gain))
        return std::nullopt;
    const nlohmann::json message = {
        { "type", "gain" },
        { "tabId", static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) & 0xFFFFFFFFu) },
        { "gain", gain },
        { "fadeMs", fadeMs },
    };
    return QByteArray::fromStdString(message.dump());
}

} // namespace

TabBridge::TabBridge(std::uint16_t port)
    : TabBridge(port, Lsof())
{
}

TabBridge::TabBridge(std::uint16_t port, Lsof lsof)
    : TabBridge(port, std::move(lsof), Waiting())
{
}

TabBridge::TabBridge(std::uint16_t port, Lsof lsof, Waiting waiting)
    : m_self(std::make_shared<TabBridge*>(this))
    , m_thread(std::make_unique<QThread>())
{
    // Qt's server sockets load OpenSSL on first use; do it here, not on the bridge thread, whose
    // per-thread OpenSSL state could outlive the thread's end at exit.
    QSslConfiguration::defaultConfiguration();
    m_thread->setObjectName(QStringLiteral("varnick.bridge"));
    m_server = new TabBridgeServer(port, std::move(lsof), waiting, m_self);
    m_server->moveToThread(m_thread.get());
    m_thread->start();
}

TabBridge::~TabBridge()
{
    stop();
}

void TabBridge::stop()
{
    if (!m_server)
        return;
    // Expiring first makes every hop still queued do nothing and ends a peer lookup under way.
    m_self.reset();
    onTabs = nullptr;
    onDisconnect = nullptr;
    m_server->deleteLater();
    m_server = nullptr;
    m_thread->quit();
    // The bridge thread may be waiting for the main queue: keep serving it until the thread ends.
    while (!m_thread->wait(QDeadlineTimer(10))) {
        if (auto* app = QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    }
}

void TabBridge::start()
{
    if (!m_server)
        return;
    QMetaObject::invokeMethod(m_server, &TabBridgeServer::listen, Qt::QueuedConnection);
}

void TabBridge::send(const std::map<std::int64_t, double>& gains, const std::string& browser, int fadeMs)
{
    const auto connection = std::find_if(
        m_connections.begin(), m_connections.end(), [&](const auto& entry) { return entry.second == browser; });
    if (connection == m_connections.end())
        return;
    std::vector<QByteArray> messages;
    for (const auto& [key, gain] : gains) {
        const auto sent = m_sentGains.find(key);
        if (sent != m_sentGains.end() && std::abs(sent->second - gain) < kGainThreshold)
            continue;
        m_sentGains[key] = gain;
        if (auto message = gainMessage(key, gain, fadeMs))
            messages.push_back(std::move(*message));
    }
    if (messages.empty() || !m_server)
        return;
    QMetaObject::invokeMethod(
        m_server,
        [server = m_server, id = connection->first, messages = std::move(messages)] {
            server->sendMessages(id, messages);
        },
        Qt::QueuedConnection);
}

std::set<std::string> TabBridge::connectedBrowsers() const
{
    std::set<std::string> browsers;
    for (const auto& [connection, browser] : m_connections) {
        if (browser)
            browsers.insert(*browser);
    }
    return browsers;
}

void TabBridge::connectionOpened(ConnectionID connection)
{
    m_connections.emplace(connection, std::nullopt);
}

void TabBridge::connectionEnded(ConnectionID connection)
{
    std::optional<std::string> browser;
    if (const auto entry = m_connections.find(connection); entry != m_connections.end()) {
        browser = entry->second;
        m_connections.erase(entry);
    }
    m_detected.erase(connection);
    // a connection that never identified a browser changes nothing
    if (!browser)
        return;
    forgetSentGains(*browser);
    if (onDisconnect)
        onDisconnect(*browser);
}

std::optional<std::string> TabBridge::detectedBrowser(ConnectionID connection) const
{
    const auto entry = m_detected.find(connection);
    if (entry == m_detected.end())
        return std::nullopt;
    return entry->second;
}

void TabBridge::setDetected(ConnectionID connection, const std::string& browser)
{
    m_detected[connection] = browser;
}

std::int64_t TabBridge::slot(const std::string& browser)
{
    const auto next = static_cast<std::int64_t>(m_slots.size());
    return m_slots.try_emplace(browser, next).first->second;
}

void TabBridge::deliver(ConnectionID connection, const std::string& browser, const std::vector<BrowserTab>& tabs)
{
    const auto entry = m_connections.find(connection);
    // A newly identified connection receives every gain of its browser afresh.
    if (entry == m_connections.end() || !entry->second)
        forgetSentGains(browser);
    if (entry != m_connections.end())
        entry->second = browser;
    if (onTabs)
        onTabs(browser, tabs);
}

void TabBridge::forgetSentGains(const std::string& browser)
{
    const auto found = m_slots.find(browser);
    if (found == m_slots.end())
        return;
    const std::int64_t browserSlot = found->second;
    std::erase_if(m_sentGains, [browserSlot](const auto& entry) { return (entry.first >> 32) == browserSlot; });
}
