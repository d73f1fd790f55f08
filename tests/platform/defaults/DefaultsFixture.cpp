/*
 * Reads and writes domain files directly through streams and the plist codec, so that tests can
 * compare what is on disk with what the code under test reports. The paths all lie in the
 * fixture's temporary folder.
 */
#include "DefaultsFixture.h"

#include "platform/plist/XmlCodec.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform::defaults {

// m_config is declared before m_env, so the folder exists by the time its path goes into the
// variable.
DefaultsFixture::DefaultsFixture()
    : m_env("XDG_CONFIG_HOME", m_config.path().string())
{
}

std::optional<plist::Dictionary> DefaultsFixture::stored(const std::string& domain) const
{
    // A missing file reads as empty text, which then fails to parse.
    const auto value = plist::parseXml(readText(fileOf(domain)));
    return value ? value->dictionaryValue() : std::nullopt;
}

void DefaultsFixture::writeText(const std::string& domain, const std::string& text) const
{
    std::filesystem::create_directories(folder());
    std::ofstream(fileOf(domain), std::ios::binary) << text;
}

void DefaultsFixture::writeDomain(const std::string& domain, const plist::Dictionary& values) const
{
    writeText(domain, plist::writeXml(values).value());
}

std::string DefaultsFixture::readText(const std::filesystem::path& path) const
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> DefaultsFixture::folderEntries() const
{
    std::vector<std::string> names;
    // With an error code a missing folder yields an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace platform::defaults
