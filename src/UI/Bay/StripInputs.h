#pragma once

#include "Core/AppSetting.h"
#include "Model/MixerRow.h"
#include "UI/Bay/Channels.h"
#include "UI/Bay/LevelMeter.h"

#include <QString>

#include <optional>
#include <string>

// What a channel strip shows of its channel, and the looks that follow from it.
struct StripInputs {
    QString name; // caption at the top
    QString label; // the channel's full name for assistive technology
    std::string iconID; // whose picture is shown
    int iconSize = 22;
    AppSetting setting;
    double gain = 1; // the level applied now, shown while the channel is lowered
    std::optional<MixerRowTag> tag;
    bool playing = false;
    double max = 1; // top of the fader's scale
    bool enabled = true; // false for windows the browser extension does not control
    std::optional<std::string> meterID;
    QString help; // hover text

    // The inputs of an application, tab or window channel; nothing for a fold.
    static std::optional<StripInputs> of(const Channel& channel, bool allowBoost);

    bool inCall() const { return tag == MixerRowTag::meeting; }
    bool lowered() const { return tag == MixerRowTag::ducked && playing; }
    bool live() const { return !setting.muted && playing; }
    // A volume of exactly 100 % is not boosted.
    bool boosted() const { return setting.volume > 1.0001; }

    // The numeric readout under the fader.
    QString readout() const;
    LedColor meterColor() const;
    // The one word assistive technology speaks for the meter.
    QString meterWord() const;

    friend bool operator==(const StripInputs&, const StripInputs&) = default;
};
