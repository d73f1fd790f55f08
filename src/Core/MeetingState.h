#pragma once

#include <cstdint>
#include <set>
#include <string>

// Who is in a call right now; a call is going on exactly when apps or tabs is not empty.
struct MeetingState {
    std::set<std::string> apps; // bundle identifiers of calling applications
    std::set<std::int64_t> tabs; // keys of calling browser tabs
    std::set<std::string> tabHosts; // bundle identifiers of the browsers hosting those tabs

    friend bool operator==(const MeetingState&, const MeetingState&) = default;
};
