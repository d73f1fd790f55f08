/*
 * Draws a ringed "i" from plain shapes, so it needs no font or image, and takes its colour from
 * the palette on each paint.
 */
#include "UI/Settings/InfoIcon.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

InfoIcon::InfoIcon(const QString& help, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    setToolTip(help);
    setAccessibleName(help);
}

void InfoIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = Palette::forScheme(colorScheme(*this)).label;
    const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    // At 12 × 12 the centre is (6, 6): the dot ends at 4.2 and the stem runs from 5 to 9.2, which
    // leaves a gap between them.
    const QPointF centre = ring.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(centre.x(), centre.y() - 2.6), 0.8, 0.8);
    painter.drawRoundedRect(QRectF(centre.x() - 0.6, centre.y() - 1, 1.2, 4.2), 0.5, 0.5);
}
