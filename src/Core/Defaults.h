#pragma once

#include "Core/Mode.h"

#include <set>
#include <string>
#include <vector>

// Fixed bundle-identifier lists and the built-in modes; nothing here is ever written.
namespace Defaults {

// Applications whose microphone use never counts as a call.
const std::set<std::string>& notMeetingApps();
const std::set<std::string>& browsers();
// The Safari variants, which are also browsers.
const std::set<std::string>& safari();
// Applications shown while they run, even before they play.
const std::set<std::string>& soundApps();
// Applications muted by the Focus and Movie modes.
const std::vector<std::string>& notifyApps();
// Applications lowered by the Focus mode.
const std::vector<std::string>& musicApps();

// Normal, Focus and Movie, built anew on every call so that the caller may edit them.
std::vector<Mode> modes();

} // namespace Defaults
