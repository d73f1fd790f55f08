#include "UI/Theme/ColorScheme.h"

#include <QPalette>
#include <QWidget>

ColorScheme colorScheme(const QWidget& widget)
{
    const QPalette& palette = widget.palette();
    const bool dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    return dark ? ColorScheme::dark : ColorScheme::light;
}

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(42, 42, 44);
    const QColor text(237, 237, 237);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 61));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(138, 138, 142));
    palette.setColor(QPalette::Highlight, QColor(255, 90, 31));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(74, 74, 77));
    palette.setColor(QPalette::Mid, QColor(58, 58, 61));
    palette.setColor(QPalette::Dark, QColor(11, 11, 12));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette;
    const QColor window(218, 218, 214);
    const QColor text(17, 17, 18);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(233, 233, 230));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 240));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(74, 74, 76));
    palette.setColor(QPalette::Highlight, QColor(255, 90, 31));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Mid, QColor(180, 180, 175));
    palette.setColor(QPalette::Dark, QColor(74, 74, 76));
    return palette;
}

} // namespace

void applyColorScheme(QWidget& window, ColorScheme scheme)
{
    window.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
}
