#pragma once

#include "platform/plist/Value.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {

// A private $XDG_CONFIG_HOME, and direct access to the files in its varnick folder.
class DefaultsFixture : public ::testing::Test {
protected:
    DefaultsFixture();

    std::filesystem::path folder() const { return m_config.path() / "varnick"; }
    std::filesystem::path fileOf(const std::string& domain) const { return folder() / (domain + ".plist"); }

    // The dictionary in a domain's file, read directly; nothing when it is missing or does not parse.
    std::optional<plist::Dictionary> stored(const std::string& domain) const;
    void writeText(const std::string& domain, const std::string& text) const;
    void writeDomain(const std::string& domain, const plist::Dictionary& values) const;
    std::string readText(const std::filesystem::path& path) const;
    // The names in the varnick folder, sorted.
    std::vector<std::string> folderEntries() const;

private:
    testsupport::TempDir m_config;
    testsupport::ScopedEnv m_env;
};

} // namespace platform::defaults
