/*
 * Carries settings over from an earlier preferences domain: run checks a marker key, has
 * copyOldDomain copy the values if no modes are stored yet, and then sets the marker.
 */
#include "App/Migration.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <string>

namespace SettingsMigration {
namespace {

constexpr const char* kMigratedKey = "migratedFromExampleID";
constexpr const char* kModesKey = "modes";

void copyOldDomain(platform::defaults::UserDefaults& defaults)
{
    const auto keys = platform::defaults::copyKeyList(oldDomain);
    if (!keys)
        return;
    for (const auto& key : *keys) {
        // A key that yields no value is passed over.
        if (auto value = platform::defaults::copyAppValue(key, oldDomain))
            defaults.set(key, std::move(*value));
    }
    if (!keys->empty())
        platform::log::write("Varnick: moved " + std::to_string(keys->size()) + " settings from com.example.varnick");
}

} // namespace

void run(platform::defaults::UserDefaults& defaults)
{
    if (defaults.boolValue(kMigratedKey).value_or(false))
        return;
    // Settings of this program's own win: someone who already has modes here is not overwritten.
    if (!defaults.object(kModesKey))
        copyOldDomain(defaults);
    // Set even when nothing was copied, so later starts return at the first check.
    defaults.set(kMigratedKey, true);
}

} // namespace SettingsMigration
