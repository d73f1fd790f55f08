#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// A font at a size in points (one point is one device-independent pixel). Qt loads fonts only at
// whole pixel sizes, rounding 10.5 to 11: a size with a half is drawn from a font twice as large at
// half scale, which keeps the half.
struct ScaledFont {
    QFont font;
    qreal scale = 1;

    // `base` at `points`, the family and style of `base` kept.
    static ScaledFont of(QFont base, qreal points);

    // Letter spacing in points.
    void setLetterSpacing(qreal points);
    // The room `text` takes with the drawText flags, in points, wrapped to `width` when it wraps.
    QSizeF size(const QString& text, int flags = Qt::TextSingleLine, qreal width = 0) const;
    // The text cut with an ellipsis to `width` points.
    QString elided(const QString& text, qreal width) const;
    // Draws `text` in `rect` (points) as QPainter::drawText would with the font.
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text) const;
};
