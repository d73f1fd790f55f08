/*
 * Finds the program's Info.plist and resources from the executable's folder and answers typed
 * lookups in the parsed dictionary. main() loads once through loadMain(), which searches, then
 * parses; failure at either step logs a line and leaves an empty dictionary, so lookups find
 * nothing instead of failing.
 */
#include "platform/bundle/Bundle.h"

#include "platform/log/Log.h"
#include "platform/plist/XmlCodec.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::bundle {
namespace {

plist::Dictionary readInfoPlist(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Stands when the file cannot be opened; otherwise the parser or the dictionary check supplies
    // the reason logged below.
    std::string problem = "it cannot be read";
    if (file) {
        const auto value = plist::parseXml(text.str(), &problem);
        if (auto info = value ? value->dictionaryValue() : std::nullopt)
            return std::move(*info);
        if (value)
            problem = "it does not hold a dictionary";
    }
    log::write("Varnick: ignoring " + path.string() + ": " + problem);
    return {};
}

Bundle loadMain()
{
    std::error_code error;
    // The link names the running executable itself, whatever the working directory or the command
    // typed.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (const auto infoPlist = error ? std::nullopt : Bundle::findInfoPlist(executable.parent_path()))
        return Bundle(*infoPlist);
    log::write(
        "Varnick: no Info.plist beside " + executable.parent_path().string() + "; running without bundle information");
    return Bundle(plist::Dictionary {});
}

} // namespace

const Bundle& Bundle::main()
{
    // The static is initialised once even when threads race for it, and later calls return the
    // same object without touching the disk.
    static const Bundle bundle = loadMain();
    return bundle;
}

std::optional<std::filesystem::path> Bundle::findInfoPlist(const std::filesystem::path& executableDirectory)
{
    // Order matters: a file beside the executable wins over the shared one. For /usr/bin the
    // second candidate normalises to /usr/share/varnick/Info.plist.
    for (const auto& candidate :
        { executableDirectory / "Info.plist", executableDirectory / ".." / "share" / "varnick" / "Info.plist" }) {
        // With an error code the check does not throw; a path that cannot be examined counts as
        // absent.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::findResource(
    const std::filesystem::path& executableDirectory, const std::string& name)
{
    for (const auto& candidate :
        { executableDirectory / name, executableDirectory / ".." / "share" / "varnick" / name }) {
        std::error_code error;
        // Unlike the Info.plist search, this accepts a folder too.
        if (std::filesystem::exists(candidate, error))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::mainResource(const std::string& name)
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Looked up afresh on each call, independently of main().
    return error ? std::nullopt : findResource(executable.parent_path(), name);
}

Bundle::Bundle(const std::filesystem::path& infoPlist)
    : m_info(readInfoPlist(infoPlist))
{
}

Bundle::Bundle(plist::Dictionary info)
    : m_info(std::move(info))
{
}

std::optional<std::string> Bundle::bundleIdentifier() const
{
    return string("CFBundleIdentifier");
}

std::optional<plist::Value> Bundle::object(const std::string& infoDictionaryKey) const
{
    const auto found = m_info.find(infoDictionaryKey);
    if (found == m_info.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> Bundle::string(const std::string& infoDictionaryKey) const
{
    const auto value = object(infoDictionaryKey);
    // A missing key and a value that is not a string both give nullopt; object() tells them apart.
    return value ? value->stringValue() : std::nullopt;
}

} // namespace platform::bundle
