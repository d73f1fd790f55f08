#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace testsupport {

// A freedesktop notification service on the session bus, on a connection of its own, that records
// what it is asked to show and lets the test click or dismiss it.
class FakeNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id = 0;
        QString appName;
        uint replacesID = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // withActions: whether the service announces the "actions" capability.
    explicit FakeNotificationServer(bool withActions = true);
    ~FakeNotificationServer() override;

    bool registered() const { return m_registered; }
    const std::vector<Shown>& shown() const { return m_shown; }
    // Notify answers with an error from now on.
    void refuseNotifications() { m_refuse = true; }

    void invokeAction(uint id, const QString& actionKey);
    void close(uint id, uint reason);

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);
    Q_SCRIPTABLE void CloseNotification(uint id);

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& actionKey);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_withActions;
    bool m_registered = false;
    bool m_refuse = false;
    uint m_nextID = 1;
    std::vector<Shown> m_shown;
};

} // namespace testsupport
