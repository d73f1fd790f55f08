/*
 * Builds an index of the desktop's application entries and answers lookups in it. load() walks the
 * data folders in order, parses each .desktop file, derives its id, name, icon and Exec program,
 * and passes them to add(), which files the entry under its id and its program's file name and
 * resolved path. The maps hold positions in m_entries, so entries are only appended. The first
 * entry to claim a key keeps it, which makes the order of folders and files matter. The free
 * functions at the end read load()'s usual arguments from the environment.
 */
#include "platform/workspace/DesktopEntries.h"

#include "platform/posix/HomeDirectory.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace platform::workspace {
namespace {

namespace fs = std::filesystem;

// Programs that run something else: an Exec line starting one of them says nothing about the
// application behind it (every shell script would otherwise be named after one entry).
constexpr std::array<std::string_view, 11> kLaunchers {
    "sh",
    "bash",
    "dash",
    "zsh",
    "env",
    "flatpak",
    "snap",
    "python",
    "python3",
    "perl",
    "java",
};

using Group = std::map<std::string, std::string>;

// Undoes the escapes in one pass, so an escaped backslash followed by s gives a backslash and an
// s, not a space. An unknown escape keeps the character after the backslash, and a lone backslash
// at the end stays.
std::string unescape(const std::string& value)
{
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        default:
            result += value[i];
            break;
        }
    }
    return result;
}

// The keys of the [Desktop Entry] group.
Group readMainGroup(const fs::path& file)
{
    std::ifstream in(file);
    Group group;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The keys of further groups must not be taken: an action group, for instance, has a
            // Name and an Exec of its own.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos)
            continue;
        auto key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        auto value = line.substr(equals + 1);
        // A value of nothing but spaces becomes empty, because find_first_not_of() then gives npos
        // and erase() takes it all.
        value.erase(0, value.find_first_not_of(' '));
        // The first occurrence of a repeated key wins.
        group.try_emplace(std::move(key), unescape(value));
    }
    return group;
}

// Splits at spaces and tabs outside double quotes and drops the quotes: "/opt/My App/run" %U,
// quoted as here, gives /opt/My App/run and %U. An unclosed quote takes the rest of the line into
// the last token.
std::vector<std::string> splitExec(const std::string& exec)
{
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    // Tells an empty quoted argument, which is a token, from a run of blanks, which is not.
    bool inToken = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // A backslash escapes only inside quotes; outside it is an ordinary character.
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            token += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            inToken = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inToken)
                tokens.push_back(std::move(token));
            token.clear();
            inToken = false;
        } else {
            token += c;
            inToken = true;
        }
    }
    if (inToken)
        tokens.push_back(std::move(token));
    return tokens;
}

// The program an Exec line starts, past "env" and its variable assignments.
std::optional<std::string> execProgram(const std::string& exec)
{
    const auto tokens = splitExec(exec);
    auto it = tokens.begin();
    // For example, env LANG=C /usr/bin/foo %U gives /usr/bin/foo. A line with only env and
    // assignments leaves no program.
    if (it != tokens.end() && fs::path(*it).filename() == "env") {
        ++it;
        while (it != tokens.end() && it->find('=') != std::string::npos)
            ++it;
    }
    if (it == tokens.end() || it->empty())
        return std::nullopt;
    return *it;
}

// Follows symbolic links, so that a program reached through a link is filed under the file it
// really is. An absolute path need not exist; any other name must be found as an executable file,
// and the first folder that has it wins.
std::optional<std::string> resolveProgram(const std::string& program, const std::vector<fs::path>& searchPath)
{
    std::error_code error;
    if (fs::path(program).is_absolute()) {
        auto resolved = fs::weakly_canonical(program, error);
        return error ? std::nullopt : std::optional(resolved.native());
    }
    for (const auto& dir : searchPath) {
        const auto candidate = dir / program;
        // access() also accepts folders that may be entered, hence the second check.
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, error)) {
            auto resolved = fs::canonical(candidate, error);
            if (!error)
                return resolved.native();
        }
    }
    return std::nullopt;
}

// Tries the most exact tag first: ko_KR.UTF-8 is cut to ko_KR, so Name[ko_KR], Name[ko] and Name
// are asked in turn. Empty translations are passed over, and the result is empty when there is no
// Name either.
std::string localizedName(const Group& group, const std::string& locale)
{
    const auto cut = locale.find_first_of(".@");
    const std::string languageAndCountry = locale.substr(0, cut);
    const std::string language = languageAndCountry.substr(0, languageAndCountry.find('_'));
    for (const auto& tag : { languageAndCountry, language }) {
        if (tag.empty() || tag == "C" || tag == "POSIX")
            continue;
        if (const auto it = group.find("Name[" + tag + "]"); it != group.end() && !it->second.empty())
            return it->second;
    }
    const auto it = group.find("Name");
    return it == group.end() ? std::string() : it->second;
}

// Below applications/, kde/foo.desktop becomes kde-foo. Only the last suffix goes, so
// org.example.desktop.desktop keeps the id org.example.desktop.
std::string desktopId(const fs::path& applications, const fs::path& file)
{
    auto id = file.lexically_relative(applications).replace_extension().generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::vector<fs::path> desktopFiles(const fs::path& applications)
{
    std::vector<fs::path> files;
    std::error_code error;
    // A missing folder sets the error and simply gives no files.
    for (fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".desktop")
            files.push_back(it->path());
    }
    // The directory's own order is unspecified; sorting makes it repeatable which of two entries
    // gets a shared program name.
    std::sort(files.begin(), files.end());
    return files;
}

// Empty items are dropped: /a::/b gives /a and /b. A null list gives no folders.
std::vector<fs::path> splitPathList(const char* list)
{
    std::vector<fs::path> dirs;
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto item = rest.substr(0, colon);
        if (!item.empty())
            dirs.emplace_back(item);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

DesktopEntries DesktopEntries::load(
    const std::vector<fs::path>& dataDirs, const std::vector<fs::path>& searchPath, const std::string& locale)
{
    DesktopEntries entries;
    for (const auto& dataDir : dataDirs) {
        const auto applications = dataDir / "applications";
        for (const auto& file : desktopFiles(applications)) {
            const auto group = readMainGroup(file);
            const auto type = group.find("Type");
            const auto hidden = group.find("Hidden");
            if (type == group.end() || type->second != "Application"
                || (hidden != group.end() && hidden->second == "true"))
                continue;
            DesktopEntry entry { desktopId(applications, file), localizedName(group, locale), std::nullopt };
            if (const auto icon = group.find("Icon"); icon != group.end() && !icon->second.empty())
                entry.icon = icon->second;
            std::vector<std::string> programs;
            const auto exec = group.find("Exec");
            if (const auto program = exec == group.end() ? std::nullopt : execProgram(exec->second)) {
                const auto name = fs::path(*program).filename().native();
                // An entry started by a launcher is still added, but can then be found by id only.
                if (std::find(kLaunchers.begin(), kLaunchers.end(), name) == kLaunchers.end()) {
                    // The bare name serves as the fallback key in byExecutable(), the resolved
                    // path as the exact one; add() tells them apart by whether the path is
                    // absolute.
                    programs.push_back(name);
                    if (auto resolved = resolveProgram(*program, searchPath))
                        programs.push_back(std::move(*resolved));
                }
            }
            entries.add(std::move(entry), programs);
        }
    }
    return entries;
}

void DesktopEntries::add(DesktopEntry entry, const std::vector<std::string>& programs)
{
    // The programs of a repeated id are dropped with it, so an overridden entry cannot be reached
    // through its Exec line.
    if (m_byId.contains(entry.id))
        return;
    const std::size_t index = m_entries.size();
    m_byId.emplace(entry.id, index);
    // try_emplace keeps the first entry when several start the same program.
    for (const auto& program : programs)
        (fs::path(program).is_absolute() ? m_byProgramPath : m_byProgramName).try_emplace(program, index);
    m_entries.push_back(std::move(entry));
}

// The pointer leads into m_entries: it is good only while this object lives unchanged.
const DesktopEntry* DesktopEntries::byId(const std::string& id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_entries[it->second];
}

const DesktopEntry* DesktopEntries::byExecutable(const std::string& executablePath) const
{
    // The full path goes first because programs in different folders can share a file name.
    if (const auto it = m_byProgramPath.find(executablePath); it != m_byProgramPath.end())
        return &m_entries[it->second];
    const auto it = m_byProgramName.find(fs::path(executablePath).filename().native());
    return it == m_byProgramName.end() ? nullptr : &m_entries[it->second];
}

// The user's own folder comes first, so in load() its entries win over the shared ones. A variable
// set to nothing counts as unset.
std::vector<fs::path> xdgDataDirs()
{
    std::vector<fs::path> dirs;
    if (const char* home = nonEmptyEnv("XDG_DATA_HOME"))
        dirs.emplace_back(home);
    else
        dirs.push_back(posix::homeDirectory() / ".local/share");
    const char* shared = nonEmptyEnv("XDG_DATA_DIRS");
    for (auto& dir : splitPathList(shared ? shared : "/usr/local/share:/usr/share"))
        dirs.push_back(std::move(dir));
    return dirs;
}

std::vector<fs::path> searchPath()
{
    return splitPathList(std::getenv("PATH"));
}

std::string messagesLocale()
{
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (const char* value = nonEmptyEnv(name))
            return value;
    }
    return {};
}

} // namespace platform::workspace
