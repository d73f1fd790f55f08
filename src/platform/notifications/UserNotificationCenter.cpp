/*
 * Posts notifications over the session bus and turns the service's signals back into responses for
 * the delegate. Service holds the state: the delivered requests, keyed by the id the bus service
 * gave them, the delegate, and whether the bus service supports actions. Replies come back
 * asynchronously through whenFinished, and a request enters the map when its Notify reply arrives.
 * requestAuthorization also learns about the actions, so an add before it completes assumes that
 * there are some.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "platform/notifications/NotificationsProxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace platform::notifications {

namespace {

// NotificationClosed's reason when the user dismissed the notification.
constexpr uint kClosedByUser = 2;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

class UserNotificationCenter::Service {
public:
    Service()
        : m_proxy(QDBusConnection::sessionBus())
    {
        // The proxy is the context of both connections, so they end with it and the captured
        // pointer is not used after the Service is gone.
        QObject::connect(&m_proxy, &NotificationsProxy::ActionInvoked, &m_proxy,
            [this](uint id, const QString& actionKey) { actionInvoked(id, actionKey); });
        QObject::connect(&m_proxy, &NotificationsProxy::NotificationClosed, &m_proxy,
            [this](uint id, uint reason) { closed(id, reason); });
    }

    void requestAuthorization(AuthorizationHandler completion)
    {
        // A probe: what the answer says is not read, just whether a service answers at all.
        whenFinished(m_proxy.asyncCall(QStringLiteral("GetServerInformation")),
            [this, completion = std::move(completion)](QDBusPendingCallWatcher& info) {
                if (info.isError()) {
                    completion(false, std::nullopt);
                    return;
                }
                learnCapabilities(completion);
            });
    }

    void add(const NotificationRequest& request, AddHandler completion)
    {
        QStringList actions;
        // Actions travel as pairs of key and label, so one action takes two entries in the list.
        if (m_serverHasActions)
            actions << QString::fromLatin1(NotificationResponse::defaultActionIdentifier) << QString();
        const QVariantMap hints { { QStringLiteral("suppress-sound"), true } };
        // A replaced id of 0 asks for a new notification, and the -1 at the end leaves the expiry
        // time to the service.
        auto call = m_proxy.asyncCall(QStringLiteral("Notify"), QCoreApplication::applicationName(),
            replacedID(request.identifier), QString(), qs(request.content.title), qs(request.content.body), actions,
            hints, -1);
        // The request is copied into the handler, since the caller's object may be gone when the
        // reply arrives.
        whenFinished(call, [this, request, completion = std::move(completion)](QDBusPendingCallWatcher& watcher) {
            QDBusPendingReply<uint> reply = watcher;
            if (reply.isError()) {
                completion(reply.error().message().toStdString());
                return;
            }
            // A replaced notification keeps its id, so the assignment puts the new request in the
            // place of the old one. A later click then reports the new content.
            m_delivered[reply.value()] = request;
            completion(std::nullopt);
        });
    }

    UserNotificationCenterDelegate* delegate = nullptr;

private:
    template <class Done> void whenFinished(const QDBusPendingCall& call, Done done)
    {
        // The proxy owns the watcher and is the context of its connection, so a call still pending
        // when the Service goes away ends without running its handler.
        auto* watcher = new QDBusPendingCallWatcher(call, &m_proxy);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_proxy,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                // Deletion waits for the event loop, so the handler can still read the reply from
                // the watcher on the next line.
                finished->deleteLater();
                done(*finished);
            });
    }

    // A service without actions cannot report a click except as the user closing the notification.
    void learnCapabilities(const AuthorizationHandler& completion)
    {
        whenFinished(
            m_proxy.asyncCall(QStringLiteral("GetCapabilities")), [this, completion](QDBusPendingCallWatcher& watcher) {
                QDBusPendingReply<QStringList> reply = watcher;
                // A failed query leaves the value as it was, true at the start, and authorization
                // is granted all the same, because the service did answer the first call.
                if (!reply.isError())
                    m_serverHasActions = reply.value().contains(QStringLiteral("actions"));
                completion(true, std::nullopt);
            });
    }

    uint replacedID(const std::string& identifier) const
    {
        // The map is keyed by the service's id, so finding an identifier takes a search: with 7
        // for "a" and 9 for "b", "b" gives 9 and "c" gives 0.
        for (const auto& [id, request] : m_delivered)
            if (request.identifier == identifier)
                return id;
        return 0;
    }

    void actionInvoked(uint id, const QString& actionKey)
    {
        if (actionKey == QLatin1String(NotificationResponse::defaultActionIdentifier))
            respond(id);
    }

    void closed(uint id, uint reason)
    {
        // The response comes before the erase below, as respond() takes the request from the map.
        // Where actions exist, a dismissal is not taken for a click.
        if (reason == kClosedByUser && !m_serverHasActions)
            respond(id);
        m_delivered.erase(id);
    }

    // One response per notification, also where a service both invokes the action and reports the close.
    void respond(uint id)
    {
        const auto delivered = m_delivered.find(id);
        // An id that is not in the map was answered already, or belongs to a notification that
        // this object did not post.
        if (delivered == m_delivered.end())
            return;
        // The response holds its own copy of the request, since the erase on the next line
        // destroys the one in the map.
        const NotificationResponse response { NotificationResponse::defaultActionIdentifier, delivered->second };
        m_delivered.erase(delivered);
        // The entry is gone before the delegate runs, so whatever the delegate triggers cannot
        // lead to a second response for it. Without a delegate the response is dropped, not kept
        // for a later one.
        if (delegate)
            delegate->didReceive(response, [] {});
    }

    NotificationsProxy m_proxy;
    std::map<uint, NotificationRequest> m_delivered;
    bool m_serverHasActions = true;
};

UserNotificationCenter& UserNotificationCenter::current()
{
    // Lives as long as the process, like the platform's own center; never destroyed after the event loop.
    static auto* center = new UserNotificationCenter;
    return *center;
}

UserNotificationCenter::UserNotificationCenter()
    : m_service(std::make_unique<Service>())
{
}

UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::requestAuthorization(unsigned /*options*/, AuthorizationHandler completion)
{
    m_service->requestAuthorization(std::move(completion));
}

void UserNotificationCenter::add(const NotificationRequest& request, AddHandler completion)
{
    m_service->add(request, std::move(completion));
}

void UserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate)
{
    m_service->delegate = delegate;
}

UserNotificationCenterDelegate* UserNotificationCenter::delegate() const
{
    return m_service->delegate;
}

} // namespace platform::notifications
