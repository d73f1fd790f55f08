#pragma once

#include "Services/CrashRecorder.h"
#include "platform/dispatch/Clock.h"

#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QNetworkAccessManager;
class CrashEnvelope;

// A client of the crash-report envelope protocol: messages and crashes go to the project a DSN names.
// It sends no personal data (no user, host name, paths or window titles) and does no tracing.
// Main thread only; uploads run in the background and are not retried, except crash records, which
// stay on disk until the server has accepted them.
class CrashClient {
public:
    enum class Level { debug, info, warning, error, fatal };

    struct Options {
        std::string dsn;
        std::string environment;
        // The release the reports belong to; sessions are only counted for a named release.
        std::string release;
        bool enableCrashHandler = true;
        bool enableAutoSessionTracking = true;
    };

    // A DSN of the form scheme://PUBLIC_KEY@HOST[:PORT][/PATH]/PROJECT.
    struct Dsn {
        QUrl envelopeURL; // scheme://HOST[:PORT][/PATH]/api/PROJECT/envelope/
        std::string publicKey;

        static std::optional<Dsn> parse(const std::string& text);
    };

    // The program's one client, created on first use.
    static CrashClient& shared();

    CrashClient();
    ~CrashClient();
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

    // Starts reporting: a new session, the crash handler, and the upload of crash records left by
    // earlier runs. A DSN that does not parse leaves the client off.
    void start(const Options& options);
    void capture(const std::string& message, Level level, const std::map<std::string, std::string>& tags);
    // Ends the session and the crash handling; nothing is sent until the next start. sent, when given,
    // runs once the session's end has been delivered or has failed (at once when there is none to send).
    void close(std::function<void()> sent = {});
    bool isEnabled() const { return m_dsn.has_value(); }

private:
    struct Session {
        std::string sid;
        platform::dispatch::Clock::Wall started;
        int errors = 0;
    };

    void sendSession(const std::string& status, std::function<void()> sent = {});
    void sendPendingRecords();
    void sendRecord(const std::filesystem::path& path, const CrashRecorder::Record& record);
    void upload(const CrashEnvelope& envelope, std::function<void(bool accepted)> done = {});
    QNetworkAccessManager& network();

    Options m_options;
    std::optional<Dsn> m_dsn;
    std::filesystem::path m_directory;
    Session m_session;
    std::unique_ptr<CrashRecorder> m_recorder;
    std::set<std::filesystem::path> m_sending;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
