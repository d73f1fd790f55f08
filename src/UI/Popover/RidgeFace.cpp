/*
 * Computes where the slanted ribs start along the bottom edge and strokes each as a light and dark
 * pair, clipped to the face.
 */
#include "UI/Popover/RidgeFace.h"

#include <QPainter>
#include <QPen>

std::vector<qreal> RidgeFace::lineStarts(qreal width, qreal height)
{
    std::vector<qreal> starts;
    // Starting at -height covers the upper left corner: a rib from there rises to (0, 0). For 30 ×
    // 20 the starts run -20, -14, … 28.
    for (qreal x = -height; x < width; x += pitch)
        starts.push_back(x);
    return starts;
}

void RidgeFace::paint(QPainter& painter, const QRectF& rect, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor highlight(255, 255, 255, qRound((dark ? 0.16 : 0.85) * 255));
    const QColor shade(0, 0, 0, qRound((dark ? 0.55 : 0.22) * 255));
    const qreal w = rect.width();
    const qreal h = rect.height();

    painter.save();
    // Intersecting keeps a clip that the caller has already set.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen light(highlight, 1);
    const QPen dim(shade, 1);
    for (const qreal x : lineStarts(w, h)) {
        painter.setPen(light);
        painter.drawLine(QPointF(x, h), QPointF(x + h, 0));
        painter.setPen(dim);
        painter.drawLine(QPointF(x + 1, h), QPointF(x + 1 + h, 0));
    }
    painter.restore();
}
