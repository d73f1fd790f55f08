#pragma once

// Makes assistive technology see the fader as a slider and the LED switch as one button with a
// value. Called by their constructors; installs once.
void installSettingsAccessibility();
