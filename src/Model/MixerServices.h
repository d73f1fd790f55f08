#pragma once

#include <functional>
#include <map>
#include <string>

// The program-wide services the Mixer reports to: usage events and errors, the user's reporting
// choice and the update checker. The program's entry wires them to reporting and the shared update
// checker; tests record the calls. A default-made set does nothing.
struct MixerServices {
    using Parameters = std::map<std::string, std::string>;

    std::function<void(const std::string& name, const Parameters& parameters)> event = [](auto&, auto&) {};
    std::function<void(const std::string& message, const Parameters& tags)> error = [](auto&, auto&) {};
    // Follows a change of the user's reporting choice.
    std::function<void()> applyReporting = [] {};
    std::function<void(bool enabled)> setUpdatesEnabled = [](bool) {};
    std::function<void()> checkForUpdates = [] {};
};
