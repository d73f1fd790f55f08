#pragma once

#include <QDBusAbstractInterface>
#include <QString>

namespace platform::notifications {

// The freedesktop notification service on one bus connection; its Qt signals carry the service's
// bus signals of the same names.
class NotificationsProxy final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";
    static constexpr const char* interfaceName = "org.freedesktop.Notifications";

    explicit NotificationsProxy(const QDBusConnection& connection, QObject* parent = nullptr)
        : QDBusAbstractInterface(serviceName, objectPath, interfaceName, connection, parent)
    {
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

} // namespace platform::notifications
