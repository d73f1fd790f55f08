/*
 * Runs each update check as a chain of asynchronous steps: check() fetches the feed, received()
 * decodes it and compares versions, announce() asks for permission and post() shows the
 * notification. The finished callback travels down the chain, and each step either hands it on or
 * calls it. The delayed, network and notification callbacks may come after the checker is gone, so
 * they hold a weak pointer to m_alive and test it before touching a member. start() must come
 * first, as it sets the feed.
 */
#include "Services/UpdateChecker.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/notifications/UserNotificationCenter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace notifications = platform::notifications;

constexpr auto kFirstCheckDelay = 8s;
constexpr auto kCheckInterval = 86400s;
constexpr int kRequestTimeoutMs = 10000;
constexpr const char* kUpdateURLKey = "updateURL";
constexpr const char* kNotifiedKey = "updateNotified";

// Strict mode refuses malformed text, where Qt's default mode would try to repair it.
std::optional<QUrl> parseURL(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        return std::nullopt;
    return url;
}

// One session for every check, created on first use; it keeps nothing, in memory or on disk.
QNetworkAccessManager& session()
{
    // Never deleted, so no destructor runs during static teardown, when the application object may
    // already be gone.
    static auto* manager = new QNetworkAccessManager;
    return *manager;
}

QNetworkRequest feedRequest(const QUrl& feed)
{
    QNetworkRequest request(feed);
    // A stalled transfer is aborted, which still emits finished, so the check comes to an end.
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

} // namespace

UpdateChecker::Texts::Texts()
    : title([](const std::string& app, const std::string& version) { return app + " " + version + " is out"; })
    , body([](const std::string&, const std::string&) { return std::string("Click to download."); })
    , needsOSTitle([](const std::string& app, const std::string& version) {
        return app + " " + version + " needs a newer macOS";
    })
    , needsOSBody([](const std::string& app, const std::string& version, const std::string& minOS) {
        return app + " " + version + " runs on macOS " + minOS + " or later.";
    })
{
}

UpdateChecker& UpdateChecker::shared()
{
    // Created on first use and kept for the life of the process.
    static auto* checker = new UpdateChecker(platform::defaults::UserDefaults::standard(),
        platform::bundle::Bundle::main(), notifications::UserNotificationCenter::current());
    return *checker;
}

UpdateChecker::UpdateChecker(platform::defaults::UserDefaults& defaults, const platform::bundle::Bundle& bundle,
    notifications::UserNotificationCenter& center)
    : m_defaults(defaults)
    , m_bundle(bundle)
    , m_center(center)
{
}

// Defined here because deleting the unique_ptr's RepeatingTimer needs the complete type, which the
// header only declares.
UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start(const QUrl& feed, ChangeHandler onChange)
{
    const auto configured = m_defaults.stringValue(kUpdateURLKey);
    const auto override = configured ? parseURL(*configured) : std::nullopt;
    m_feed = override.value_or(feed);
    m_onChange = std::move(onChange);
    // A repeated start() replaces the timer, so the old one is stopped first.
    if (m_timer)
        m_timer->invalidate();
    platform::dispatch::MainQueue::asyncAfter(kFirstCheckDelay, [this, alive = std::weak_ptr(m_alive)] {
        if (!alive.expired())
            check();
    });
    m_timer = std::make_unique<platform::dispatch::RepeatingTimer>(kCheckInterval, [this] { check(); });
    m_timer->start();
}

void UpdateChecker::check(std::function<void()> finished)
{
    // finished is empty when the caller gave none. Wrapping it lets every later step call it
    // without a test.
    const auto end = [finished = std::move(finished)] {
        if (finished)
            finished();
    };
    if (!m_enabled || !m_feed) {
        end();
        return;
    }
    const std::string current = currentVersion();
    QNetworkReply* reply = session().get(feedRequest(*m_feed));
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [this, alive = std::weak_ptr(m_alive), reply, current, end] {
            // The reply is the sender of this signal, so it is deleted only once control is back
            // in the event loop. Asking before the tests below frees it even when the checker is
            // gone.
            reply->deleteLater();
            // A response that is not HTTP (a file named by "updateURL") has no status and is accepted.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (alive.expired() || reply->error() != QNetworkReply::NoError
                || (status.isValid() && status.toInt() != 200))
                end();
            else
                received(reply->readAll(), current, end);
        });
}

// A feed that does not decode, or whose address does not parse, leaves the last result standing. A
// good feed whose version is not newer clears it, which withdraws an update published earlier.
void UpdateChecker::received(const QByteArray& body, const std::string& current, const Finished& finished)
{
    const auto feed = Feed::decode(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    const auto url = feed ? parseURL(feed->url) : std::nullopt;
    if (!url)
        return finished();
    std::optional<Info> info;
    if (isNewer(feed->version, current)) {
        // A missing or empty minimum means it runs here. On system 14.2.0 a minimum of "14.2"
        // compares equal and runs, while "15.0" is newer and does not.
        const bool runsHere = !feed->minOS || feed->minOS->empty() || !isNewer(*feed->minOS, thisOS());
        info = Info { feed->version, *url, feed->minOS, runsHere };
    }
    // All four fields are compared, so a new address for the same version also counts as a change.
    // The daily check stays quiet while nothing differs.
    if (info == m_available)
        return finished();
    m_available = info;
    // Called before the announcement and whatever the notification settings are; an empty value
    // tells the handler that the update is withdrawn.
    if (m_onChange)
        m_onChange(info);
    if (!info)
        return finished();
    announce(*info, finished);
}

void UpdateChecker::announce(const Info& info, const Finished& finished)
{
    // The stored value is the last version announced. When there is none, the comparison is false
    // and the announcement goes ahead.
    if (!m_notify || m_defaults.stringValue(kNotifiedKey) == info.version)
        return finished();
    m_center.requestAuthorization(notifications::AuthorizationOption::alert,
        [this, alive = std::weak_ptr(m_alive), info, finished](bool granted, const std::optional<std::string>& error) {
            if (!alive.expired() && granted && !error)
                post(info, finished);
            else
                finished();
        });
}

void UpdateChecker::post(const Info& info, const Finished& finished)
{
    const std::string app = appName();
    notifications::NotificationContent content;
    if (info.runsHere) {
        content.title = m_texts.title(app, info.version);
        content.body = m_texts.body(app, info.version);
    } else {
        content.title = m_texts.needsOSTitle(app, info.version);
        // received() clears runsHere only when minOS holds text, so the fallback is not used on
        // that path.
        content.body = m_texts.needsOSBody(app, info.version, info.minOS.value_or(""));
    }
    content.userInfo = { { "url", info.url.toString().toStdString() } };
    m_center.add({ "update-" + info.version, content },
        [this, alive = std::weak_ptr(m_alive), version = info.version, finished](
            const std::optional<std::string>& error) {
            // Recorded only once the notification was added without an error, so a failed one does
            // not count as announced.
            if (!alive.expired() && !error)
                m_defaults.set(kNotifiedKey, version);
            finished();
        });
}

std::string UpdateChecker::currentVersion() const
{
    // Without a version in the bundle, "0" makes a feed version with any number above zero count
    // as newer.
    return m_bundle.string("CFBundleShortVersionString").value_or("0");
}

// Tries the display name, then the bundle name, then the name the program was invoked by, without
// its folder.
std::string UpdateChecker::appName() const
{
    if (auto name = m_bundle.string("CFBundleDisplayName"))
        return *name;
    if (auto name = m_bundle.string("CFBundleName"))
        return *name;
    return program_invocation_short_name;
}
