#pragma once

#include "Core/AppSetting.h"
#include "Core/MeetingState.h"
#include "Core/Mode.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A browser tab that uses the microphone.
struct MicTab {
    std::int64_t tabID = 0;
    std::string browser; // bundle identifier of the browser hosting the tab
};

// The setting that applies to an application in the current mode, before boost, drafts and calls.
AppSetting resolveSetting(const std::string& bundleID, const Mode& mode, const Mode& normal);

// Who is in a call, given the applications and tabs using the microphone and the applications
// that never count as calls.
MeetingState detectMeeting(
    const std::set<std::string>& micApps, const std::vector<MicTab>& micTabs, const std::set<std::string>& excluded);
