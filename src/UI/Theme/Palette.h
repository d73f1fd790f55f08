#pragma once

#include "UI/Theme/ColorScheme.h"

#include <QColor>

// The colours of the hardware-mixer look: two palettes (silver for light, black for dark) and the
// accent colours that both share.
struct Palette {
    QColor bodyTop;
    QColor bodyBottom;
    QColor ink;
    QColor label;
    QColor seam;
    QColor slot;
    QColor key;
    QColor keyShadow;
    QColor cap;
    QColor groove;
    QColor ledOff;
    QColor edge;

    static const Palette& silver();
    static const Palette& black();
    // Black for a dark scheme, silver otherwise.
    static const Palette& forScheme(ColorScheme scheme);

    static const QColor& orange();
    static const QColor& orangeGroove();
    static const QColor& screen();
    static const QColor& screenText();
    static const QColor& screenDim();

    bool operator==(const Palette&) const = default;
};
