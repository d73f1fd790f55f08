/*
 * Maps between values and knob positions with static functions and paints the fader from them. The
 * knob's left edge travels over the width less knobWidth; knobOffset() and valueAt() share that
 * travel, so the knob's centre stays under the pointer.
 */
#include "UI/Settings/HFader.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal kTickShift = 13;

} // namespace

HFader::HFader(double lower, double upper, const QString& label, QWidget* parent)
    : PercentSlider(Qt::Horizontal, lower, upper, parent)
{
    // the settings window is driven by the pointer; assistive technology steps through the slider's actions
    setFocusPolicy(Qt::NoFocus);
    setLabel(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The range must not be empty, as its length is the divisor. Halfway on a width of 180 gives 0.5 ×
// 168 = 84.
qreal HFader::knobOffset(double value, double lower, double upper, qreal width)
{
    const double fraction = (value - lower) / (upper - lower);
    return std::clamp(fraction, 0.0, 1.0) * (width - knobWidth);
}

// Inverse of knobOffset() within the travel: x = 90 on a width of 180 gives (90 - 6) / 168 = 0.5.
double HFader::valueAt(qreal x, qreal width, double lower, double upper)
{
    const qreal travel = width - knobWidth;
    const qreal position = x - knobWidth / 2;
    // a fader too narrow to travel takes the position as it is
    const double t = std::clamp(travel > 1 ? position / travel : position, 0.0, 1.0);
    return lower + t * (upper - lower);
}

// Uses width - 1 so that the last tick, 1 point wide, ends at the edge: at 180 it starts at 179.
qreal HFader::tickLeft(int index, qreal width)
{
    return index * (width - 1) / (tickCount - 1);
}

qreal HFader::tickHeight(int index)
{
    // Ticks 0, 3 and 6 are tall, the others half as high.
    return index % 3 == 0 ? 6 : 3;
}

QSize HFader::sizeHint() const
{
    return { 180, static_cast<int>(height) };
}

void HFader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}

void HFader::paint(QPainter& painter, const QRectF& rect, const Palette& p) const
{
    const qreal width = rect.width();
    const qreal middle = rect.top() + stackHeight / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.fillRect(QRectF(rect.left(), middle - 2, width, 4), p.slot);

    for (int i = 0; i < tickCount; ++i) {
        const qreal tall = tickHeight(i);
        painter.fillRect(QRectF(rect.left() + tickLeft(i, width), middle + kTickShift - tall / 2, 1, tall), p.label);
    }

    const QRectF knob(
        rect.left() + knobOffset(shownValue(), lower(), upper(), width), rect.top(), knobWidth, stackHeight);
    QPainterPath shape;
    shape.addRoundedRect(knob, 1, 1);
    // The shadow goes first, 1 point lower, so the knob covers all but its lower rim.
    painter.fillPath(shape.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.45F));
    painter.fillPath(shape, Palette::orange());
    painter.fillRect(QRectF(knob.center().x() - 1, knob.center().y() - 7, 2, 14), Palette::orangeGroove());
    painter.restore();
}
