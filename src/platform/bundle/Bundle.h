#pragma once

#include "platform/plist/Value.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::bundle {

// The program's package description: the Info.plist installed with it. A missing or unreadable
// Info.plist gives an empty dictionary; the program still runs.
class Bundle {
public:
    // The running program's bundle, read once from findInfoPlist() of the executable's folder.
    static const Bundle& main();

    // Beside the executable (as the build and the installation put it), else in ../share/varnick.
    static std::optional<std::filesystem::path> findInfoPlist(const std::filesystem::path& executableDirectory);
    // A resource file or folder installed with the program, found the same way as the Info.plist.
    static std::optional<std::filesystem::path> findResource(
        const std::filesystem::path& executableDirectory, const std::string& name);
    // The resource of the running program, when it is installed.
    static std::optional<std::filesystem::path> mainResource(const std::string& name);

    // Reads the Info.plist at the path; one log line when it cannot be read.
    explicit Bundle(const std::filesystem::path& infoPlist);
    explicit Bundle(plist::Dictionary info);

    // CFBundleIdentifier, when it is a string.
    std::optional<std::string> bundleIdentifier() const;
    const plist::Dictionary& infoDictionary() const { return m_info; }
    std::optional<plist::Value> object(const std::string& infoDictionaryKey) const;
    // The value under the key when it is a string.
    std::optional<std::string> string(const std::string& infoDictionaryKey) const;

private:
    plist::Dictionary m_info;
};

} // namespace platform::bundle
