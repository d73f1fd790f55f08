/*
 * Derives a light or dark scheme from a widget's palette and, in the other direction, builds a
 * full palette for a chosen scheme and sets it on a window. The two directions meet in the Window
 * and WindowText colours: the palettes built here keep them far enough apart in lightness for
 * colorScheme() to read back the scheme that was applied.
 */
#include "UI/Theme/ColorScheme.h"

#include <QPalette>
#include <QWidget>

ColorScheme colorScheme(const QWidget& widget)
{
    const QPalette& palette = widget.palette();
    // Lightness is the mean of the largest and smallest channel. The dark palette gives 43 for the
    // window against 237 for the text, so it reads as dark; the light one gives 216 against 17.
    // Equal values count as light.
    const bool dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    return dark ? ColorScheme::dark : ColorScheme::light;
}

namespace {

// The colours a scheme gives the standard widgets; the rest of their palette follows from these.
struct SchemeColours {
    QColor window;
    QColor text;
    QColor base;
    QColor button;
    QColor toolTipBase;
    QColor placeholder;
    QColor light;
    QColor mid;
    QColor dark;
};

// Setting a role without naming a group sets it for the active, inactive and disabled groups
// alike, so disabled text looks the same as enabled text.
QPalette paletteOf(const SchemeColours& colours)
{
    QPalette palette;
    palette.setColor(QPalette::Window, colours.window);
    palette.setColor(QPalette::WindowText, colours.text);
    palette.setColor(QPalette::Base, colours.base);
    palette.setColor(QPalette::AlternateBase, colours.window);
    palette.setColor(QPalette::Text, colours.text);
    palette.setColor(QPalette::Button, colours.button);
    palette.setColor(QPalette::ButtonText, colours.text);
    palette.setColor(QPalette::ToolTipBase, colours.toolTipBase);
    palette.setColor(QPalette::ToolTipText, colours.text);
    palette.setColor(QPalette::PlaceholderText, colours.placeholder);
    // The same in both schemes, and equal to Palette::orange().
    palette.setColor(QPalette::Highlight, QColor(255, 90, 31));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, colours.light);
    palette.setColor(QPalette::Mid, colours.mid);
    palette.setColor(QPalette::Dark, colours.dark);
    return palette;
}

QPalette darkPalette()
{
    const QColor window(42, 42, 44);
    return paletteOf({ .window = window,
        .text = QColor(237, 237, 237),
        .base = QColor(30, 30, 32),
        .button = QColor(58, 58, 61),
        .toolTipBase = window,
        .placeholder = QColor(138, 138, 142),
        .light = QColor(74, 74, 77),
        .mid = QColor(58, 58, 61),
        .dark = QColor(11, 11, 12) });
}

QPalette lightPalette()
{
    return paletteOf({ .window = QColor(218, 218, 214),
        .text = QColor(17, 17, 18),
        .base = Qt::white,
        .button = QColor(233, 233, 230),
        .toolTipBase = QColor(255, 255, 240),
        .placeholder = QColor(74, 74, 76),
        .light = Qt::white,
        .mid = QColor(180, 180, 175),
        .dark = QColor(74, 74, 76) });
}

} // namespace

void applyColorScheme(QWidget& window, ColorScheme scheme)
{
    // Child widgets inherit the roles they have not set themselves and receive a PaletteChange,
    // which is what makes themed text pick its colour again.
    window.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
}
