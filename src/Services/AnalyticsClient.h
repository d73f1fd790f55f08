#pragma once

#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;

// Anonymous usage counts: named signals with text parameters, posted in batches as JSON to the
// analytics endpoint. The only identifier sent is a random one made for this installation.
// Main thread only.
class AnalyticsClient {
public:
    struct Configuration {
        std::string appID;
        bool testMode = false;
    };

    // A batch goes out this long after its first signal, or at once when it is full.
    static constexpr std::chrono::milliseconds batchDelay { 5000 };
    static constexpr std::size_t batchSize = 10;
    // The environment variable that replaces the built-in endpoint (for tests and private builds).
    static constexpr const char* endpointVariable = "VARNICK_ANALYTICS_ENDPOINT";

    // The program's one client, created on first use.
    static AnalyticsClient& shared();

    AnalyticsClient();
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // May be called again: signals already queued leave under the configuration they were made with.
    void initialize(const Configuration& configuration);
    void signal(const std::string& type, const std::map<std::string, std::string>& parameters);
    // Sends the queued signals now.
    void flush();

    // The endpoint in use: the environment variable's value when set, else the build's.
    static QUrl endpoint();

private:
    struct Batch {
        QUrl endpoint;
        std::vector<std::string> items; // JSON objects
    };

    std::string installationID(const std::filesystem::path& directory) const;
    QNetworkAccessManager& network();

    std::optional<Configuration> m_configuration;
    QUrl m_endpoint;
    std::string m_user;
    std::string m_session;
    Batch m_batch;
    QTimer m_timer;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
