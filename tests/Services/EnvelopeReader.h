#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An upload of the crash-report envelope protocol, as the server received it.
struct Envelope {
    nlohmann::json header;
    std::vector<std::pair<nlohmann::json, nlohmann::json>> items; // item header, payload

    std::vector<nlohmann::json> payloads(const std::string& type) const;
};

// Reads an envelope and checks its framing: every item's length is the length of its payload line.
Envelope parseEnvelope(const QByteArray& bytes);

} // namespace testsupport
