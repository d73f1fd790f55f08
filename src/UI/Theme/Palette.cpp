/*
 * Holds the fixed colours of both looks and the accents. Each is built on first use and handed out
 * by reference, valid for the rest of the program, so callers can keep or copy it freely.
 */
#include "UI/Theme/Palette.h"

namespace {

QColor rgb(int r, int g, int b)
{
    return QColor::fromRgb(r, g, b);
}
QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity));
}
QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

} // namespace

const Palette& Palette::silver()
{
    // The values follow the order in which Palette declares its fields, so a field inserted there
    // shifts every colour after it. The leading :: is needed because plain black would find the
    // member function Palette::black().
    static const Palette palette { rgb(218, 218, 214), rgb(207, 207, 203), rgb(17, 17, 18), rgb(74, 74, 76),
        rgb(180, 180, 175), rgb(42, 42, 44), rgb(233, 233, 230), ::black(0.35), rgb(242, 242, 239), rgb(42, 42, 44),
        rgb(169, 169, 164), ::black(0.25) };
    return palette;
}

const Palette& Palette::black()
{
    // The first colour equals the window colour of the dark widget palette in ColorScheme.cpp, as
    // silver's does for the light one.
    static const Palette palette { rgb(42, 42, 44), rgb(30, 30, 32), rgb(237, 237, 237), rgb(166, 166, 170),
        rgb(58, 58, 61), rgb(11, 11, 12), rgb(58, 58, 61), ::black(0.6), rgb(216, 216, 212), rgb(42, 42, 44),
        rgb(74, 74, 77), white(0.12) };
    return palette;
}

const Palette& Palette::forScheme(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? black() : silver();
}

const QColor& Palette::orange()
{
    static const QColor colour = rgb(255, 90, 31);
    return colour;
}

const QColor& Palette::orangeGroove()
{
    static const QColor colour = rgb(90, 30, 6);
    return colour;
}

const QColor& Palette::screen()
{
    static const QColor colour = rgb(11, 11, 12);
    return colour;
}

const QColor& Palette::screenText()
{
    static const QColor colour = rgb(237, 237, 237);
    return colour;
}

const QColor& Palette::screenDim()
{
    static const QColor colour = rgb(138, 138, 142);
    return colour;
}
