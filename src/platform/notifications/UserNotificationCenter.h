#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Desktop notifications: the freedesktop notification service on the session bus. Everything here is
// used on the main thread only; every completion runs later on the main thread.
namespace platform::notifications {

// What a notification shows, and values the program keeps with it.
struct NotificationContent {
    std::string title;
    std::string body;
    std::map<std::string, std::string> userInfo;

    bool operator==(const NotificationContent&) const = default;
};

// A notification to show at once. A request with the identifier of a notification still on screen
// replaces it.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;

    bool operator==(const NotificationRequest&) const = default;
};

// The user opened a delivered notification.
struct NotificationResponse {
    static constexpr const char* defaultActionIdentifier = "default";

    std::string actionIdentifier;
    NotificationRequest request;
};

enum AuthorizationOption : unsigned {
    alert = 1u << 0,
    sound = 1u << 1,
    badge = 1u << 2,
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Called on the main thread; call completionHandler once the response is handled.
    virtual void didReceive(const NotificationResponse& response, std::function<void()> completionHandler) = 0;
};

class UserNotificationCenter {
public:
    using AuthorizationHandler = std::function<void(bool granted, std::optional<std::string> error)>;
    using AddHandler = std::function<void(std::optional<std::string> error)>;

    // The program's one center, created on first use (a QCoreApplication must exist by then).
    static UserNotificationCenter& current();

    UserNotificationCenter();
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // Granted when a notification service answers on the session bus; refused, without an error,
    // when there is none.
    void requestAuthorization(unsigned options, AuthorizationHandler completion);
    // Hands the request to the service; the completion gets the service's error, if any.
    void add(const NotificationRequest& request, AddHandler completion);

    // The delegate is not owned; unset it before it goes away.
    void setDelegate(UserNotificationCenterDelegate* delegate);
    UserNotificationCenterDelegate* delegate() const;

private:
    class Service;
    std::unique_ptr<Service> m_service;
};

} // namespace platform::notifications
