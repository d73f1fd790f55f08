#pragma once

#include "UI/Theme/PercentSlider.h"

class QPainter;
struct Palette;

// The horizontal fader of the settings window: a groove with tick marks under it and an orange knob.
// A drag picks any value of the range, without rounding or steps: an owner that wants steps rounds
// what it stores, and the knob follows what it gives back.
class HFader : public PercentSlider {
    Q_OBJECT

public:
    static constexpr qreal height = 30;
    static constexpr qreal stackHeight = 22;
    static constexpr qreal knobWidth = 12;
    static constexpr int tickCount = 8;

    HFader(double lower, double upper, const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // How far right of the leading edge the knob sits; a value outside the range parks it at the nearer end.
    static qreal knobOffset(double value, double lower, double upper, qreal width);
    // The value a pointer at x asks for: the knob's centre under the pointer, clamped to the range.
    static double valueAt(qreal x, qreal width, double lower, double upper);
    // The left edge of tick `index` (0 at the leading edge, the last at the trailing one) and its height.
    static qreal tickLeft(int index, qreal width);
    static qreal tickHeight(int index);
    // Paints the fader into `rect` (its full size) in the given look.
    void paint(QPainter& painter, const QRectF& rect, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The stack of groove and knob takes presses; the ticks hanging below it do not.
    bool takesPress(QPointF point) const override { return point.y() < stackHeight; }
    double valueAtPoint(QPointF point) const override { return valueAt(point.x(), width(), lower(), upper()); }
};
