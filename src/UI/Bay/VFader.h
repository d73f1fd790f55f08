#pragma once

#include "UI/Theme/PercentSlider.h"

#include <vector>

class QPainter;
struct Palette;

// The vertical fader of a channel strip: a printed scale, a dark slot and a cap with a groove, over
// 0…max. A drag picks hundredths, with a detent at 100 % when the volume may be boosted.
class VFader : public PercentSlider {
    Q_OBJECT

public:
    static constexpr int scaleWidth = 8;
    static constexpr int gap = 3;
    static constexpr int columnWidth = 22;
    static constexpr int totalWidth = scaleWidth + gap + columnWidth;
    static constexpr int capHeight = 12;
    static constexpr int capInset = capHeight / 2;

    explicit VFader(QWidget* parent = nullptr);

    // The top of the scale: 1, or 2 when the volume may be boosted.
    double scaleMax() const { return upper(); }
    void setScaleMax(double max) { setUpper(max); }
    bool accent() const { return m_accent; }
    void setAccent(bool accent);

    QSize sizeHint() const override;

    // The cap's top edge below the column's top.
    static double capTop(double value, double max, double travel);
    // The value a press at height `y` of a column with this travel picks: the point under the finger
    // becomes the cap's centre, 100 % holds within 5 % when boost is possible, hundredths only.
    static double valueAt(double y, double travel, double max);
    // The lengths of the scale's ticks from top to bottom.
    static std::vector<int> tickLengths(double max);
    // Paints the fader into `rect` (its full size) in the given look.
    void paint(QPainter& painter, const QRectF& rect, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole column takes presses, not only the cap; the printed scale does not.
    bool takesPress(QPointF point) const override { return point.x() >= scaleWidth + gap; }
    double valueAtPoint(QPointF point) const override { return valueAt(point.y(), travel(), scaleMax()); }

private:
    double travel() const { return height() - capHeight; }

    bool m_accent = false;
};
