#pragma once

#include "UI/Theme/Palette.h"

#include <QColor>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

// How a square key of the mixer is drawn: a face (the palette's key colour unless a fill is given)
// with a sharp 1-point ledge under it while raised; held down it loses the ledge, sinks half a point
// and gets an outline. A key that shows a chosen state is drawn held down (`pressedIn`).
struct KeyStyle {
    Palette p;
    std::optional<QColor> fill;
    bool pressedIn = false;

    static constexpr qreal cornerRadius = 1;
    static constexpr qreal ledge = 1;
    static constexpr qreal sink = 0.5;

    bool heldDown(bool pressed) const { return pressed || pressedIn; }
    QColor faceColor() const { return fill.value_or(p.key); }

    // Draws the key whose face is `rect` (the ledge goes below it) and, clipped to the face, its label.
    using Label = std::function<void(QPainter&, const QRectF& face)>;
    void paint(QPainter& painter, const QRectF& rect, bool pressed, const Label& label = {}) const;
};
