#pragma once

// The setting of one application, browser window or browser tab.
struct AppSetting {
    double volume = 1.0; // linear gain; 1.0 leaves the sound unchanged
    bool muted = false; // silences the sound but keeps the volume for unmuting

    friend bool operator==(const AppSetting&, const AppSetting&) = default;
};
