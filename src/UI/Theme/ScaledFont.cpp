/*
 * Measures and draws text in points while the font itself may be larger. Widths are divided by the
 * scale on the way into Qt's metrics, and sizes are multiplied by it on the way out.
 */
#include "UI/Theme/ScaledFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

ScaledFont ScaledFont::of(QFont base, qreal points)
{
    const bool whole = points == std::floor(points);
    // 12 gives a 12 px font at scale 1; 10.5 gives 21 px at scale 0.5. Other fractions land on the
    // nearest half: 10.3 becomes 20.6, then 21 px, drawn as 10.5.
    const qreal scale = whole ? 1 : 0.5;
    base.setPixelSize(std::max(1, static_cast<int>(std::lround(points / scale))));
    return { base, scale };
}

void ScaledFont::setLetterSpacing(qreal points)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, points / scale);
}

QSizeF ScaledFont::size(const QString& text, int flags, qreal width) const
{
    const QFontMetricsF metrics(font);
    // A width of 0 or less means no limit, so wrapped text then breaks only at its own line
    // breaks.
    const QRectF room(0, 0, width > 0 ? width / scale : 1e6, 1e6);
    const QSizeF unscaled = (flags & Qt::TextWordWrap) ? metrics.boundingRect(room, flags, text).size()
                                                       : QSizeF(metrics.horizontalAdvance(text), metrics.height());
    return unscaled * scale;
}

QString ScaledFont::elided(const QString& text, qreal width) const
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width / scale);
}

void ScaledFont::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) const
{
    painter.save();
    painter.setFont(font);
    if (scale != 1) {
        // The origin moves to the corner before scaling, so the corner itself is not halved.
        painter.translate(rect.topLeft());
        painter.scale(scale, scale);
        painter.drawText(QRectF(QPointF(0, 0), rect.size() / scale), flags, text);
    } else {
        painter.drawText(rect, flags, text);
    }
    painter.restore();
}
