#include "Services/CrashEnvelope.h"

namespace {

// Text that is not UTF-8 is replaced rather than refused: a report is never lost to one bad byte.
std::string dump(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

CrashEnvelope::CrashEnvelope(std::string dsn, std::string eventID)
    : m_dsn(std::move(dsn))
    , m_eventID(std::move(eventID))
{
}

void CrashEnvelope::add(std::string type, nlohmann::json payload)
{
    m_items.emplace_back(std::move(type), std::move(payload));
}

QByteArray CrashEnvelope::bytes(const std::string& sentAt) const
{
    nlohmann::json header { { "dsn", m_dsn }, { "sent_at", sentAt } };
    if (!m_eventID.empty())
        header["event_id"] = m_eventID;
    std::string text = dump(header) + "\n";
    for (const auto& [type, payload] : m_items) {
        const std::string body = dump(payload);
        text += dump({ { "type", type }, { "length", body.size() } }) + "\n" + body + "\n";
    }
    return QByteArray::fromStdString(text);
}
