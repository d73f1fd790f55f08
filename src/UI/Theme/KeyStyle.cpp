/*
 * Paints a key from back to front: ledge, face, label, outline. Pressing and the lasting pressedIn
 * state give the same picture.
 */
#include "UI/Theme/KeyStyle.h"

#include <QPainter>
#include <QPainterPath>

void KeyStyle::paint(QPainter& painter, const QRectF& rect, bool pressed, const Label& label) const
{
    const bool down = heldDown(pressed);
    const QRectF face = rect.translated(0, down ? sink : 0);
    QPainterPath shape;
    shape.addRoundedRect(face, cornerRadius, cornerRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn before the face, which covers all but the lowest point of it.
    if (!down)
        painter.fillPath(shape.translated(0, ledge), p.keyShadow);
    painter.fillPath(shape, faceColor());
    if (label) {
        // The inner save keeps the clip and any pen or brush the label sets away from the outline
        // drawn afterwards.
        painter.save();
        painter.setClipPath(shape);
        label(painter, face);
        painter.restore();
    }
    if (down) {
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.25F), 1));
        painter.setBrush(Qt::NoBrush);
        // the stroke is centred on the edge: half a point inside keeps it whole within the face
        painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    painter.restore();
}
