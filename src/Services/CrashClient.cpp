/*
 * Reports sessions, messages and the crashes of earlier runs to one server. start() parses the
 * DSN, opens a session, installs a recorder whose file bears the session's id, and uploads the
 * records other sessions left, so a crash is reported by a later start that finds its file. m_dsn
 * doubles as the on/off switch: capture() and close() test it, while the private senders rely on
 * it and may run only while it is set. All of them end in upload(), and a complete record is
 * deleted only once its own upload has been accepted.
 */
#include "Services/CrashClient.h"

#include "Services/CrashEnvelope.h"
#include "Services/ReportUpload.h"
#include "Services/StateDirectory.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QTimeZone>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <system_error>

namespace {

using nlohmann::json;
using platform::dispatch::Clock;

// Tells crash records from other files in the state directory, such as the analytics installation
// id.
constexpr const char* kRecordExtension = ".crash";
constexpr const char* kClientName = "varnick.crash/1.0";

std::string isoTime(Clock::Wall time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toStdString();
}

// Session ids are made with hyphens, event ids as 32 bare hex digits (Id128).
std::string newID(QUuid::StringFormat format)
{
    return QUuid::createUuid().toString(format).toStdString();
}

const char* levelName(CrashClient::Level level)
{
    switch (level) {
    case CrashClient::Level::debug:
        return "debug";
    case CrashClient::Level::info:
        return "info";
    case CrashClient::Level::warning:
        return "warning";
    case CrashClient::Level::error:
        return "error";
    case CrashClient::Level::fatal:
        return "fatal";
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new level has no name.
    return "error";
}

json eventBase(const std::string& eventID, const std::string& timestamp, const char* level, const std::string& release,
    const std::string& environment)
{
    json event { { "event_id", eventID }, { "timestamp", timestamp }, { "platform", "native" }, { "level", level },
        { "environment", environment } };
    if (!release.empty())
        event["release"] = release;
    return event;
}

// One report on a session. init marks the update that opens it, and duration is left out of the
// JSON when it has no value.
struct SessionUpdate {
    std::string sid;
    std::string started;
    std::string timestamp;
    std::string status;
    int errors = 0;
    bool init = false;
    std::optional<double> duration;
};

json sessionPayload(const SessionUpdate& update, const std::string& release, const std::string& environment)
{
    json session { { "sid", update.sid }, { "init", update.init }, { "started", update.started },
        { "timestamp", update.timestamp }, { "status", update.status }, { "errors", update.errors },
        { "attrs", { { "release", release }, { "environment", environment } } } };
    if (update.duration)
        session["duration"] = *update.duration;
    return session;
}

// A missing key reads as empty, which sendRecord() and eventBase() treat as absent for the session
// id and the release.
std::string field(const CrashRecorder::Record& record, const std::string& key)
{
    const auto found = record.fields.find(key);
    return found == record.fields.end() ? std::string() : found->second;
}

} // namespace

std::optional<CrashClient::Dsn> CrashClient::Dsn::parse(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.userName().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString path = url.path();
    // The last slash parts the project from the prefix: /base/42 gives project 42 and the path
    // /base/api/42/envelope/, while /42 has an empty prefix and gives /api/42/envelope/. A path
    // that ends in a slash names no project and is refused.
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    if (slash < 0 || project.isEmpty())
        return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    // port() is -1 when the DSN names none, and setting -1 leaves the port unset here too.
    endpoint.setPort(url.port());
    endpoint.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return Dsn { endpoint, url.userName().toStdString() };
}

CrashClient& CrashClient::shared()
{
    // Lives as long as the process: the crash handler may need it until the very end.
    static auto* client = new CrashClient;
    return *client;
}

CrashClient::CrashClient() = default;

CrashClient::~CrashClient() = default;

void CrashClient::start(const Options& options)
{
    // Must come before m_dsn and m_options change: the end of a running session goes to the server
    // and release it was opened with. It also removes the old recorder, as only one can be
    // installed at a time.
    close();
    m_dsn = Dsn::parse(options.dsn);
    if (!m_dsn)
        return;
    m_options = options;
    m_directory = StateDirectory::path();
    // The session has to exist before the next steps, since both its opening update and the
    // recorder's file name use its id.
    m_session = { newID(QUuid::WithoutBraces), Clock::current().now(), 0 };
    if (m_options.enableAutoSessionTracking)
        sendSession("ok");
    if (m_options.enableCrashHandler) {
        if (StateDirectory::create(m_directory)) {
            // These values are fixed in the record now, so that a later run can report the crash
            // under the session and release that died rather than its own.
            m_recorder = std::make_unique<CrashRecorder>(m_directory / (m_session.sid + kRecordExtension),
                std::map<std::string, std::string> { { "sid", m_session.sid },
                    { "started", isoTime(m_session.started) }, { "release", m_options.release },
                    { "environment", m_options.environment } });
            m_recorder->install();
        }
        // Comes after the recorder is made, so that the scan can recognise and pass over this
        // run's own file.
        sendPendingRecords();
    }
}

void CrashClient::capture(const std::string& message, Level level, const std::map<std::string, std::string>& tags)
{
    if (!m_dsn)
        return;
    const std::string eventID = newID(QUuid::Id128);
    json event = eventBase(
        eventID, isoTime(Clock::current().now()), levelName(level), m_options.release, m_options.environment);
    event["message"] = { { "formatted", message } };
    if (!tags.empty())
        event["tags"] = tags;
    CrashEnvelope envelope(m_options.dsn, eventID);
    envelope.add("event", std::move(event));
    if (m_options.enableAutoSessionTracking) {
        // The count is a running total, so the third message of a session is sent with errors 3.
        // init is false and the status stays ok because the session goes on.
        ++m_session.errors;
        const auto now = isoTime(Clock::current().now());
        envelope.add("session",
            sessionPayload({ m_session.sid, isoTime(m_session.started), now, "ok", m_session.errors, false, {} },
                m_options.release, m_options.environment));
    }
    upload(envelope);
}

void CrashClient::close(std::function<void()> sent)
{
    if (!m_dsn) {
        if (sent)
            sent();
        return;
    }
    // The last update must be handed over before m_dsn is reset, because upload() reads the
    // address and key from it. Both have been copied into the request by the time it returns, so
    // the reset does not disturb the transfer.
    if (m_options.enableAutoSessionTracking)
        sendSession("exited", std::move(sent));
    else if (sent)
        sent();
    // Destroying the recorder gives the signals back to their earlier handlers. It writes its file
    // only in a crash, so a session closed normally leaves no record.
    m_recorder.reset();
    m_dsn.reset();
}

void CrashClient::sendSession(const std::string& status, std::function<void()> sent)
{
    const auto now = Clock::current().now();
    // Only the opening update has the status ok here. It sets init and has no duration; the
    // closing one carries the seconds since the start, such as 90.5 for a minute and a half and
    // 500 ms.
    const bool first = status == "ok";
    const SessionUpdate update { m_session.sid, isoTime(m_session.started), isoTime(now), status, m_session.errors,
        first, first ? std::nullopt : std::optional(std::chrono::duration<double>(now - m_session.started).count()) };
    CrashEnvelope envelope(m_options.dsn, {});
    envelope.add("session", sessionPayload(update, m_options.release, m_options.environment));
    if (sent)
        upload(envelope, [sent = std::move(sent)](bool) { sent(); });
    else
        upload(envelope);
}

void CrashClient::sendPendingRecords()
{
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_directory, error)) {
        const auto& path = entry.path();
        // Passes over other files, the file this run would write, and records whose upload from an
        // earlier start() is still under way, which would otherwise be sent twice.
        if (path.extension() != kRecordExtension || (m_recorder && path == m_recorder->path())
            || m_sending.contains(path))
            continue;
        if (const auto record = CrashRecorder::read(path))
            sendRecord(path, *record);
        else
            std::filesystem::remove(path, error); // cut short by the crash: it can never be sent
    }
}

void CrashClient::sendRecord(const std::filesystem::path& path, const CrashRecorder::Record& record)
{
    const std::string eventID = newID(QUuid::Id128);
    // Taken from the record and not from m_options, since the program may have been updated since
    // the crash.
    const std::string release = field(record, "release");
    const std::string environment = field(record, "environment");
    const std::string crashedAt = isoTime(Clock::Wall(std::chrono::seconds(record.time)));
    const char* name = CrashRecorder::signalName(record.signal);

    json event = eventBase(eventID, crashedAt, "fatal", release, environment);
    event["exception"] = { { "values",
        json::array({ { { "type", name }, { "value", std::string("Fatal signal ") + name },
            { "mechanism",
                { { "type", "signalhandler" }, { "handled", false },
                    { "meta", { { "signal", { { "number", record.signal }, { "name", name } } } } } } } } }) } };
    CrashEnvelope envelope(m_options.dsn, eventID);
    envelope.add("event", std::move(event));
    // Ends the dead run's session under its own id, at the time of the crash. A record without an
    // id sends the event alone.
    if (const std::string sid = field(record, "sid"); !sid.empty())
        envelope.add("session",
            sessionPayload(
                { sid, field(record, "started"), crashedAt, "crashed", 1, false, {} }, release, environment));

    // Noted before the upload starts and cleared when it ends, whatever the result. After a
    // refusal or a failure the file stays, and the next start() with the crash handler enabled
    // tries it again.
    m_sending.insert(path);
    upload(envelope, [this, path](bool accepted) {
        m_sending.erase(path);
        std::error_code error;
        if (accepted)
            std::filesystem::remove(path, error);
    });
}

void CrashClient::upload(const CrashEnvelope& envelope, std::function<void(bool accepted)> done)
{
    const QByteArray auth = QByteArray("Sentry sentry_version=7, sentry_client=") + kClientName
        + ", sentry_key=" + QByteArray::fromStdString(m_dsn->publicKey);
    // The time passed to bytes() is that of sending, while an event keeps its own timestamp, which
    // for a crash record can be much older.
    ReportUpload::post(network(), m_dsn->envelopeURL,
        { { "Content-Type", "application/x-sentry-envelope" }, { "X-Sentry-Auth", auth } },
        envelope.bytes(isoTime(Clock::current().now())), [done = std::move(done)](int status) {
            if (done)
                done(ReportUpload::accepted(status));
        });
}

QNetworkAccessManager& CrashClient::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}
