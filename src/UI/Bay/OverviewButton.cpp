/*
 * Paints one narrow meter with a marker beneath it, from three values stored by the setters. Each
 * setter ignores an equal value, so a stream of unchanged levels causes no repaint. The palette is
 * looked up at paint time, so no colour is kept here.
 */
#include "UI/Bay/OverviewButton.h"

#include "UI/Bay/OverviewStrip.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

namespace {

constexpr qreal kMeterWidth = 5;
constexpr qreal kMeterHeight = 10;
constexpr qreal kMarkerHeight = 1;
constexpr qreal kPartGap = 2;
constexpr qreal kUnmarkedOpacity = 0.45;

} // namespace

OverviewButton::OverviewButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(OverviewStrip::faceWidth, OverviewStrip::faceHeight);
    setFocusPolicy(Qt::NoFocus);
}

void OverviewButton::setLed(LedColor led)
{
    if (led == m_led)
        return;
    m_led = led;
    update();
}

void OverviewButton::setLitSegments(int lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void OverviewButton::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

void OverviewButton::paint(QPainter& painter, const QRectF& rect, const Palette& p) const
{
    painter.setOpacity(m_marked ? 1 : kUnmarkedOpacity);
    // Meter, gap and marker are centred as one block of 13, marked or not, so the meter does not
    // jump when the marker appears. In a face 19 high the block starts at 3.
    const qreal top = rect.center().y() - (kMeterHeight + kPartGap + kMarkerHeight) / 2;
    const QRectF meter(rect.center().x() - kMeterWidth / 2, top, kMeterWidth, kMeterHeight);
    painter.fillRect(meter, p.ledOff);
    // The fill grows from the bottom: 3 of 6 segments fill 5 of the 10 units.
    const qreal filled = m_lit * kMeterHeight / LevelMeter::segments;
    // A full meter turns orange whatever its LED colour.
    const QColor fill = m_lit == LevelMeter::segments ? Palette::orange() : ledColor(m_led, p);
    painter.fillRect(QRectF(meter.left(), meter.bottom() - filled, kMeterWidth, filled), fill);
    if (m_marked)
        painter.fillRect(QRectF(meter.left(), meter.bottom() + kPartGap, kMeterWidth, kMarkerHeight), p.ink);
}

void OverviewButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}
