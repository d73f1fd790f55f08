#pragma once

#include "platform/login/AppService.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::login {

// A login item as an XDG autostart entry: a desktop entry named after the program in
// <config home>/autostart that starts the program. Registered exactly when the entry is there and
// starts this program.
class AutostartEntry final : public AppService {
public:
    // The entry of the running executable under the user's configuration folder.
    static std::shared_ptr<AutostartEntry> forRunningProgram();

    // `program` none: the program cannot be found, so nothing can be registered.
    AutostartEntry(std::filesystem::path configHome, std::optional<std::filesystem::path> program);

    Status status() const override;
    bool registerService() override;
    bool unregisterService() override;

    std::filesystem::path path() const;
    // The entry's text for the program.
    static std::string contents(const std::filesystem::path& program);
    // The Exec value that starts the program: quoted and escaped as desktop entries require.
    static std::string execValue(const std::filesystem::path& program);
    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static std::filesystem::path configHome();

private:
    std::filesystem::path m_configHome;
    std::optional<std::filesystem::path> m_program;
};

} // namespace platform::login
