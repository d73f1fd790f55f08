#pragma once

class QWidget;

// The colour scheme a view is drawn in: the desktop's, or the one the user's look forces on its window.
enum class ColorScheme { light, dark };

// The scheme of the widget's environment, read from the palette it inherits: dark when its window
// colour is darker than its text.
ColorScheme colorScheme(const QWidget& widget);

// Forces a scheme on a window and everything in it (the user's "silver" or "black" look).
void applyColorScheme(QWidget& window, ColorScheme scheme);
