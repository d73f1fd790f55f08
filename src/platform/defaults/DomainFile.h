#pragma once

#include "platform/plist/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {

// The folder of every domain's file: $XDG_CONFIG_HOME/varnick, else $HOME/.config/varnick.
std::filesystem::path configDirectory();

// A domain name becomes a file name, so it may not leave the folder or hide among temporary files.
bool isValidDomain(std::string_view domain);

// The file that stores one domain: <directory>/<domain>.plist, a dictionary in the XML format.
class DomainFile {
public:
    struct Contents {
        // Inaccessible: the file could not be opened or read (its permissions, a folder in its place),
        // which says nothing of its contents. Damaged: it was read and holds no settings dictionary.
        enum class State { Missing, Inaccessible, Damaged, Read };
        State state = State::Missing;
        plist::Dictionary values;
        std::string problem; // why the file could not be used
    };

    DomainFile(const std::filesystem::path& directory, const std::string& domain);

    const std::filesystem::path& path() const { return m_path; }

    Contents read() const;
    // Replaces the file atomically: a reader sees the old or the new contents, never a mix, also when
    // the process dies half-way.
    bool write(const plist::Dictionary& values, std::string& problem) const;
    // Renames the file to <file>.corrupt-<UTC time>, never replacing an earlier kept copy.
    std::optional<std::filesystem::path> setAside(std::string& problem) const;
    // Removes the temporary files that writes killed half-way left beside the file.
    void removeAbandonedWrites() const;

private:
    std::filesystem::path m_path;
};

} // namespace platform::defaults
