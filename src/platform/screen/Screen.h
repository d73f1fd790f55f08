#pragma once

#include "platform/Installed.h"

#include <QRectF>

#include <functional>
#include <optional>

// The screen the menu bar is on, with the areas of its top edge left and right of a camera notch.
// Linux screens have no notch: the system's main screen reports neither area.
namespace platform::screen {

struct MainScreen {
    QRectF frame;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

// The main screen; none without a screen.
std::optional<MainScreen> mainScreen();

using Source = std::function<std::optional<MainScreen>()>;
// Installs a source of the main screen (empty: the system's again) and returns the one before.
Source install(Source source);
using ScopedScreen = ScopedInstall<&install>;

} // namespace platform::screen
