#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bundle {
class Bundle;
}
namespace platform::defaults {
class UserDefaults;
}
namespace platform::dispatch {
class RepeatingTimer;
}
namespace platform::notifications {
class UserNotificationCenter;
}

// Once a day, fetches the version feed, publishes a newer version when there is one and announces
// each new version once with a desktop notification. Every failure ends a check silently; the next
// check tries again. Main thread only.
class UpdateChecker {
public:
    struct Info {
        std::string version;
        QUrl url;
        std::optional<std::string> minOS;
        bool runsHere = true;

        bool operator==(const Info&) const = default;
    };

    struct Texts {
        using Text = std::function<std::string(const std::string& app, const std::string& version)>;
        Text title;
        Text body;
        Text needsOSTitle;
        std::function<std::string(const std::string& app, const std::string& version, const std::string& minOS)>
            needsOSBody;

        Texts();
    };

    // The feed document.
    struct Feed {
        std::string version;
        std::string url;
        std::optional<std::string> minOS;

        // Nothing unless the text is a JSON object with "version" and "url" strings and, when present
        // and not null, a "min_os" string.
        static std::optional<Feed> decode(std::string_view json);
    };

    using ChangeHandler = std::function<void(const std::optional<Info>&)>;

    // The program's one checker, created on first use with the standard defaults, the main bundle
    // and the current notification center.
    static UpdateChecker& shared();

    UpdateChecker(platform::defaults::UserDefaults& defaults, const platform::bundle::Bundle& bundle,
        platform::notifications::UserNotificationCenter& center);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool notify() const { return m_notify; }
    void setNotify(bool notify) { m_notify = notify; }
    const Texts& texts() const { return m_texts; }
    void setTexts(Texts texts) { m_texts = std::move(texts); }
    const std::optional<Info>& available() const { return m_available; }
    const std::optional<QUrl>& feed() const { return m_feed; }
    const platform::dispatch::RepeatingTimer* timer() const { return m_timer.get(); }

    // Uses the "updateURL" default in place of the feed when it parses; checks 8 s from now, then daily.
    void start(const QUrl& feed, ChangeHandler onChange);
    // One check now, when enabled and started; returns at once. finished, when given, runs once the
    // check has ended, whatever its outcome.
    void check(std::function<void()> finished = {});

    // Whether version a is newer than version b, compared number by number ("1.10" > "1.9",
    // "1.2" == "1.2.0", "2.1b3" == "2.1").
    static bool isNewer(std::string_view a, std::string_view b);
    // The running system's version as major.minor.patch.
    static std::string thisOS();
    // The version an os-release file names in VERSION_ID, as major.minor.patch ("0.0.0" without one).
    static std::string osVersion(std::string_view osRelease);

private:
    using Finished = std::function<void()>;

    void received(const QByteArray& body, const std::string& current, const Finished& finished);
    void announce(const Info& info, const Finished& finished);
    void post(const Info& info, const Finished& finished);
    std::string currentVersion() const;
    std::string appName() const;

    platform::defaults::UserDefaults& m_defaults;
    const platform::bundle::Bundle& m_bundle;
    platform::notifications::UserNotificationCenter& m_center;

    bool m_enabled = true;
    bool m_notify = true;
    Texts m_texts;
    std::optional<Info> m_available;
    std::optional<QUrl> m_feed;
    ChangeHandler m_onChange;
    std::unique_ptr<platform::dispatch::RepeatingTimer> m_timer;
    // Callbacks that outlive the checker see this expire and do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
