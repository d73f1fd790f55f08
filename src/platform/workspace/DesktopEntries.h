#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

// One application entry of the desktop (a .desktop file), as far as naming an application goes.
struct DesktopEntry {
    std::string id; // the desktop-file id: its path below applications/, "/" as "-", no suffix
    std::string name; // Name in the user's language, else Name
    std::optional<std::string> icon;

    bool operator==(const DesktopEntry&) const = default;
};

// The application entries installed on the desktop, read once and looked up by id or by the
// program their Exec line starts.
class DesktopEntries {
public:
    // Reads every applications/ folder below the data folders, the first folder winning for an
    // id. Programs named without a path are found on the search path. `locale` is the user's
    // language as in LANG ("ko_KR.UTF-8").
    static DesktopEntries load(const std::vector<std::filesystem::path>& dataDirs,
        const std::vector<std::filesystem::path>& searchPath, const std::string& locale);

    const DesktopEntry* byId(const std::string& id) const;
    // The entry whose Exec program is this executable, else one whose program has its file name.
    const DesktopEntry* byExecutable(const std::string& executablePath) const;

    std::size_t size() const { return m_entries.size(); }

private:
    void add(DesktopEntry entry, const std::vector<std::string>& programs);

    std::vector<DesktopEntry> m_entries;
    std::map<std::string, std::size_t> m_byId;
    std::map<std::string, std::size_t> m_byProgramPath;
    std::map<std::string, std::size_t> m_byProgramName;
};

// The data folders of the XDG base directory rules: $XDG_DATA_HOME (or ~/.local/share), then
// $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::filesystem::path> xdgDataDirs();
// The folders of $PATH.
std::vector<std::filesystem::path> searchPath();
// The user's language for messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

} // namespace platform::workspace
