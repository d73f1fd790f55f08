#pragma once

#include "UI/Theme/ColorScheme.h"

#include <QRectF>

#include <vector>

class QPainter;

// The ribbed face of a key of a mode the user made: 45° ribs rising to the right, 6 points apart,
// each a light line with a dark one beside it.
struct RidgeFace {
    static constexpr qreal pitch = 6;

    // Where the ribs of a face w × h start along its bottom edge: -h, -h + 6, … while below w.
    static std::vector<qreal> lineStarts(qreal width, qreal height);
    // Draws the ribs over `rect`, clipped to it, lighter in the light scheme than in the dark one.
    static void paint(QPainter& painter, const QRectF& rect, ColorScheme scheme);
};
