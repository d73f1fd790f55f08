/*
 * Lets the line edit paint itself, then strokes a thin rounded border in the palette's edge colour
 * on top.
 */
#include "UI/Settings/EntryField.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

namespace {

constexpr qreal kRadius = 2;

} // namespace

EntryField::EntryField(QWidget* parent)
    : QLineEdit(parent)
{
}

void EntryField::paintEvent(QPaintEvent* event)
{
    // The base paints first; the other way round its frame would cover the border.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::forScheme(colorScheme(*this)).edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
