#include "UI/Bay/OverviewButton.h"

#include "UI/Bay/OverviewStrip.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

namespace {

constexpr qreal meterWidth = 5;
constexpr qreal meterHeight = 10;
constexpr qreal markerHeight = 1;
constexpr qreal partGap = 2;
constexpr qreal unmarkedOpacity = 0.45;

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
    painter.setOpacity(m_marked ? 1 : unmarkedOpacity);
    const qreal top = rect.center().y() - (meterHeight + partGap + markerHeight) / 2;
    const QRectF meter(rect.center().x() - meterWidth / 2, top, meterWidth, meterHeight);
    painter.fillRect(meter, p.ledOff);
    const qreal filled = m_lit * meterHeight / LevelMeter::segments;
    const QColor fill = m_lit == LevelMeter::segments ? Palette::orange() : ledColor(m_led, p);
    painter.fillRect(QRectF(meter.left(), meter.bottom() - filled, meterWidth, filled), fill);
    if (m_marked)
        painter.fillRect(QRectF(meter.left(), meter.bottom() + partGap, meterWidth, markerHeight), p.ink);
}

void OverviewButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}
