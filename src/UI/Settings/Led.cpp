/*
 * Fills a fixed-size square with a single colour chosen by the lit flag; setLit() repaints only on
 * a real change, so refreshes may repeat the same value freely.
 */
#include "UI/Settings/Led.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

Led::Led(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
}

void Led::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void Led::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_lit ? Palette::orange() : Palette::forScheme(colorScheme(*this)).ledOff);
}
