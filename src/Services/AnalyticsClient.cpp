/*
 * Turns each signal into a JSON string as it is made and queues it, so that it keeps the time,
 * user and session of that moment. The queue leaves as one JSON array when it is full, when the
 * single-shot timer fires, when the endpoint changes or when flush() is called. Signals made
 * before initialize(), or while the endpoint is no absolute URL, are dropped.
 */
#include "Services/AnalyticsClient.h"

#include "Services/ReportUpload.h"
#include "Services/StateDirectory.h"
#include "platform/dispatch/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdlib>

#ifndef VARNICK_ANALYTICS_ENDPOINT
#define VARNICK_ANALYTICS_ENDPOINT ""
#endif

namespace {

constexpr const char* kInstallationFile = "installation-id";

std::string newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string isoNow()
{
    const auto now = platform::dispatch::Clock::current().now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

} // namespace

AnalyticsClient& AnalyticsClient::shared()
{
    // Lives as long as the process, like the event loop that sends its batches.
    static auto* client = new AnalyticsClient;
    return *client;
}

AnalyticsClient::AnalyticsClient()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(batchDelay);
    // The timer is also the context object, so the connection ends with it.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { flush(); });
}

AnalyticsClient::~AnalyticsClient() = default;

QUrl AnalyticsClient::endpoint()
{
    const char* configured = std::getenv(endpointVariable);
    // StrictMode makes a malformed address an invalid URL, which signal() refuses, where the
    // default mode would try to repair it.
    return QUrl(QString::fromUtf8(configured ? configured : VARNICK_ANALYTICS_ENDPOINT), QUrl::StrictMode);
}

void AnalyticsClient::initialize(const Configuration& configuration)
{
    flush();
    const auto directory = StateDirectory::path();
    m_configuration = configuration;
    m_endpoint = endpoint();
    // The user id outlives the process through its file; the session id is new with each call.
    m_user = installationID(directory);
    m_session = newID();
}

void AnalyticsClient::signal(const std::string& type, const std::map<std::string, std::string>& parameters)
{
    if (!m_configuration || !m_endpoint.isValid() || m_endpoint.isRelative())
        return;
    const nlohmann::json entry { { "appID", m_configuration->appID }, { "clientUser", m_user },
        { "sessionID", m_session }, { "type", type }, { "payload", parameters },
        { "isTestMode", m_configuration->testMode }, { "timestamp", isoNow() } };
    // A batch has one destination. The first signal after a flush also gets here, since the
    // batch's endpoint was reset, and then flush() finds nothing to send.
    if (m_batch.endpoint != m_endpoint)
        flush();
    m_batch.endpoint = m_endpoint;
    m_batch.items.push_back(entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (m_batch.items.size() >= batchSize)
        flush();
    else if (!m_timer.isActive())
        m_timer.start();
}

void AnalyticsClient::flush()
{
    m_timer.stop();
    if (m_batch.items.empty())
        return;
    std::string body = "[";
    // The body is longer than the bracket only once an entry is in it, so two entries give [a,b]
    // with no leading comma.
    for (const auto& item : m_batch.items)
        body += (body.size() > 1 ? "," : "") + item;
    body += "]";
    // A batch that fails is dropped: counts are approximate by nature and nothing is kept on disk.
    ReportUpload::post(network(), m_batch.endpoint, { { "Content-Type", "application/json" } },
        QByteArray::fromStdString(body), [](int) {});
    m_batch = {};
}

std::string AnalyticsClient::installationID(const std::filesystem::path& directory) const
{
    const QString path = QString::fromStdString((directory / kInstallationFile).string());
    QFile stored(path);
    // Anything but a UUID in the first 64 bytes counts as no id, and a new one takes its place. If
    // that cannot be stored, it still serves this run.
    if (stored.open(QIODevice::ReadOnly)) {
        const QUuid id = QUuid::fromString(QString::fromLatin1(stored.read(64).trimmed()));
        if (!id.isNull())
            return id.toString(QUuid::WithoutBraces).toStdString();
    }
    const std::string id = newID();
    if (StateDirectory::create(directory)) {
        // QSaveFile replaces the target only on commit, so an interrupted write leaves no half id.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QByteArray::fromStdString(id + "\n"));
            file.commit();
        }
    }
    return id;
}

QNetworkAccessManager& AnalyticsClient::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}
