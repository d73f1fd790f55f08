#include "Services/EnvelopeReader.h"

#include <QList>
#include <gtest/gtest.h>

namespace testsupport {

std::vector<nlohmann::json> Envelope::payloads(const std::string& type) const
{
    std::vector<nlohmann::json> found;
    for (const auto& [itemHeader, payload] : items)
        if (itemHeader.value("type", "") == type)
            found.push_back(payload);
    return found;
}

Envelope parseEnvelope(const QByteArray& bytes)
{
    Envelope envelope;
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_TRUE(bytes.endsWith('\n'));
    envelope.header = nlohmann::json::parse(lines.value(0).toStdString());
    for (qsizetype i = 1; i + 1 < lines.size(); i += 2) {
        const auto itemHeader = nlohmann::json::parse(lines[i].toStdString());
        EXPECT_EQ(itemHeader.at("length").get<qsizetype>(), lines[i + 1].size());
        envelope.items.emplace_back(itemHeader, nlohmann::json::parse(lines[i + 1].toStdString()));
    }
    return envelope;
}

} // namespace testsupport
