#pragma once

namespace platform::defaults {
class UserDefaults;
}

// Takes over, once, the settings kept under the program's earlier preferences domain.
namespace SettingsMigration {

inline constexpr const char* oldDomain = "com.example.varnick";

// Copies every key of the old domain into the given defaults unless they already hold modes, then
// marks the migration done. Runs at most once per user; never fails.
void run(platform::defaults::UserDefaults& defaults);

} // namespace SettingsMigration
