/*
 * Plays the desktop's notification service on the session bus for tests. Calls arriving over D-Bus
 * are recorded or refused, and the test sends the signals for clicks and dismissals itself, with
 * ids taken from the recorded entries.
 */
#include "platform/notifications/FakeNotificationServer.h"

#include <QDBusError>

namespace testsupport {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Qt returns the existing connection when a name is used again, so each server takes a fresh one.
QString nextConnectionName()
{
    static int count = 0;
    return QStringLiteral("fake-notifications-%1").arg(++count);
}

} // namespace

FakeNotificationServer::FakeNotificationServer(bool withActions)
    : m_connectionName(nextConnectionName())
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    , m_withActions(withActions)
{
    // The object is exported before the service name is claimed, so a client that sees the name
    // can call it at once. If the export fails, the name is not claimed.
    m_registered = m_connection.registerObject(
                       kPath, this, QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)
        && m_connection.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_connection.unregisterService(kService);
    m_connection.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeNotificationServer::invokeAction(uint id, const QString& actionKey)
{
    emit ActionInvoked(id, actionKey);
}

void FakeNotificationServer::close(uint id, uint reason)
{
    emit NotificationClosed(id, reason);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesID, const QString& /*appIcon*/,
    const QString& summary, const QString& body, const QStringList& actions, const QVariantMap& hints,
    int /*expireTimeout*/)
{
    if (m_refuse) {
        // The error is the whole reply; the 0 returned below does not reach the caller.
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are off"));
        return 0;
    }
    // A replacement keeps the id it names, while new ids count up from 1, so 0 stays free to mean
    // no replacement. Either way a further record is added, and the replaced one remains.
    const uint id = replacesID != 0 ? replacesID : m_nextID++;
    m_shown.push_back({ id, appName, replacesID, summary, body, actions, hints });
    return id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    QStringList capabilities { QStringLiteral("body") };
    if (m_withActions)
        capabilities << QStringLiteral("actions");
    return capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& protocolVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationServer::CloseNotification(uint id)
{
    emit NotificationClosed(id, 3);
}

} // namespace testsupport
