#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// One upload of the crash-report envelope protocol: a header line, then for every item a header line
// naming its type and length, and the item's JSON on a line of its own.
class CrashEnvelope {
public:
    // eventID: the event carried, or empty for an envelope of sessions only.
    CrashEnvelope(std::string dsn, std::string eventID);

    void add(std::string type, nlohmann::json payload);
    QByteArray bytes(const std::string& sentAt) const;

private:
    std::string m_dsn;
    std::string m_eventID;
    std::vector<std::pair<std::string, nlohmann::json>> m_items;
};
