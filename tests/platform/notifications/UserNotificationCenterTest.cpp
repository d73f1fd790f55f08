/*
 * Drives a UserNotificationCenter against a fake notification server on a private session bus,
 * which is set up before the first test runs. Tests that need a server create it before the
 * center, ask for authorisation, post requests and compare what the server recorded. Answers
 * arrive through callbacks, so authorize() and post() spin until theirs has come. Clicks travel
 * the other way: the server sends the signals for a gesture, and a recording delegate keeps what
 * the center passes on.
 */
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/notifications/FakeNotificationServer.h"
#include "platform/notifications/PrivateSessionBus.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace platform::notifications;
using testsupport::FakeNotificationServer;
using testsupport::spinUntil;

::testing::Environment* const bus = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateSessionBus);

struct Authorization {
    bool answered = false;
    bool granted = false;
    std::optional<std::string> error;
};

Authorization authorize(UserNotificationCenter& center)
{
    Authorization result;
    center.requestAuthorization(AuthorizationOption::alert, [&](bool granted, std::optional<std::string> error) {
        result = { true, granted, std::move(error) };
    });
    EXPECT_TRUE(spinUntil([&] { return result.answered; }));
    return result;
}

// Adds the request and waits for the center's answer; returns the error, if any.
std::optional<std::string> post(UserNotificationCenter& center, const NotificationRequest& request)
{
    // An empty error can mean success or no answer yet; this flag tells the two apart.
    bool answered = false;
    std::optional<std::string> error;
    center.add(request, [&](std::optional<std::string> failure) {
        answered = true;
        error = std::move(failure);
    });
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    return error;
}

class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    void didReceive(const NotificationResponse& response, std::function<void()> completionHandler) override
    {
        responses.push_back(response);
        completionHandler();
    }
    std::vector<NotificationResponse> responses;
};

// The two requests differ in identifier, which decides whether a post replaces an earlier
// notification.
const NotificationRequest kUpdate { "update-2.0",
    { "Varnick 2.0 is out", "Click to download.", { { "url", "https://example.org/get" } } } };
const NotificationRequest kOther { "update-3.0", { "Varnick 3.0 is out", "Click to download.", {} } };

TEST(UserNotificationCenter, WithoutServiceAuthorisationIsRefusedSilently)
{
    // No FakeNotificationServer exists here, so nobody serves notifications on the private bus.
    // The center must answer with a plain no and leave the error empty.
    UserNotificationCenter center;
    const auto answer = authorize(center);
    EXPECT_FALSE(answer.granted);
    EXPECT_FALSE(answer.error.has_value());
}

TEST(UserNotificationCenter, ShowsTheRequestThroughTheService)
{
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered());
    QCoreApplication::setApplicationName(QStringLiteral("Varnick"));
    UserNotificationCenter center;
    const auto answer = authorize(center);
    EXPECT_TRUE(answer.granted);
    EXPECT_FALSE(answer.error.has_value());

    EXPECT_EQ(post(center, kUpdate), std::nullopt);
    ASSERT_EQ(server.shown().size(), 1u);
    const auto& shown = server.shown().front();
    EXPECT_EQ(shown.appName, QStringLiteral("Varnick"));
    EXPECT_EQ(shown.summary, QStringLiteral("Varnick 2.0 is out"));
    EXPECT_EQ(shown.body, QStringLiteral("Click to download."));
    // In the desktop notification protocol 0 asks for a new notification, not the replacement of a
    // shown one.
    EXPECT_EQ(shown.replacesID, 0u);
    // Actions travel as pairs of key and label: the key default is a click on the notification
    // itself, here with an empty label.
    EXPECT_EQ(shown.actions, QStringList({ QStringLiteral("default"), QString() }));
    EXPECT_EQ(shown.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
}

TEST(UserNotificationCenter, SameIdentifierReplacesTheShownNotification)
{
    FakeNotificationServer server;
    UserNotificationCenter center;
    ASSERT_TRUE(authorize(center).granted);
    EXPECT_EQ(post(center, kUpdate), std::nullopt);
    // The other request comes between the two equal ones, so the third post must find its
    // predecessor by identifier and not simply replace the latest notification.
    EXPECT_EQ(post(center, kOther), std::nullopt);
    EXPECT_EQ(post(center, kUpdate), std::nullopt);
    ASSERT_EQ(server.shown().size(), 3u);
    EXPECT_EQ(server.shown()[2].replacesID, server.shown()[0].id);
    EXPECT_NE(server.shown()[1].id, server.shown()[0].id);
}

TEST(UserNotificationCenter, RefusedRequestReportsTheError)
{
    FakeNotificationServer server;
    server.refuseNotifications();
    UserNotificationCenter center;
    // Authorisation is still granted by a server that refuses; the failure shows up only when a
    // request is added.
    ASSERT_TRUE(authorize(center).granted);
    const auto error = post(center, kUpdate);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("notifications are off"), std::string::npos);
}

// How the user leaves a notification, and whether that is the click that reaches the delegate.
struct Gesture {
    const char* name;
    bool serverHasActions;
    std::function<void(FakeNotificationServer&, uint id)> perform;
    bool isClick;
};

// A close reason of 1 means expired, 2 dismissed by the user. Where the server has actions, a
// click comes as the default action followed by a close and must count once; a close alone is no
// click. Where it has none, a dismissal is taken as the click, while expiry is not.
const std::vector<Gesture> kGestures = {
    { "default action", true,
        [](FakeNotificationServer& s, uint id) {
            s.invokeAction(id, "default");
            s.close(id, 2);
        },
        true },
    { "other action", true, [](FakeNotificationServer& s, uint id) { s.invokeAction(id, "later"); }, false },
    { "dismissed where actions exist", true, [](FakeNotificationServer& s, uint id) { s.close(id, 2); }, false },
    { "dismissed where no actions exist", false, [](FakeNotificationServer& s, uint id) { s.close(id, 2); }, true },
    { "expired where no actions exist", false, [](FakeNotificationServer& s, uint id) { s.close(id, 1); }, false },
};

TEST(UserNotificationCenter, OnlyAClickReachesTheDelegateOnce)
{
    for (const auto& gesture : kGestures) {
        SCOPED_TRACE(gesture.name);
        FakeNotificationServer server(gesture.serverHasActions);
        UserNotificationCenter center;
        RecordingDelegate delegate;
        center.setDelegate(&delegate);
        ASSERT_TRUE(authorize(center).granted);
        ASSERT_EQ(post(center, kUpdate), std::nullopt);
        ASSERT_EQ(post(center, kOther), std::nullopt);
        ASSERT_EQ(server.shown().size(), 2u);

        gesture.perform(server, server.shown()[0].id);
        // A later click on the other notification: once it arrives, everything before it has too.
        server.invokeAction(server.shown()[1].id, "default");
        server.close(server.shown()[1].id, 2);
        ASSERT_TRUE(spinUntil([&] {
            return !delegate.responses.empty() && delegate.responses.back().request.identifier == kOther.identifier;
        }));

        // For the default action the delegate must hold kUpdate, then kOther; after a gesture that
        // is no click, kOther alone.
        std::vector<NotificationRequest> expected;
        if (gesture.isClick)
            expected.push_back(kUpdate);
        expected.push_back(kOther);
        ASSERT_EQ(delegate.responses.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(delegate.responses[i].request, expected[i]);
            // A dismissal that counts as a click is reported as default too, although no action
            // was invoked.
            EXPECT_EQ(delegate.responses[i].actionIdentifier, "default");
        }
        // Locals are destroyed in reverse order, so delegate goes before center; clearing the
        // pointer first keeps the center from holding a dead one.
        center.setDelegate(nullptr);
    }
}

} // namespace
