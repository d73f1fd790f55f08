/*
 * Converts between a volume and a height in the column, and paints the fader from the result.
 * capTop places the cap for a value and valueAt inverts it for a press; both need the same travel,
 * the height less the cap, or the cap would not land under the pointer. Value and range come from
 * the base class.
 */
#include "UI/Bay/VFader.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHundredths = 100;
constexpr qreal kDisabledOpacity = 0.35;
constexpr qreal kSlotWidth = 4;
constexpr qreal kGrooveWidth = 14;
constexpr qreal kGrooveHeight = 2;
constexpr qreal kCapRadius = 1;

double roundedToHundredths(double value)
{
    // std::round rounds halves away from zero
    return std::round(value * kHundredths) / kHundredths;
}

} // namespace

VFader::VFader(QWidget* parent)
    : PercentSlider(Qt::Vertical, 0, 1, parent)
{
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(totalWidth);
}

void VFader::setAccent(bool accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

QSize VFader::sizeHint() const
{
    return { totalWidth, 132 };
}

double VFader::capTop(double value, double max, double travel)
{
    // With max 2 and travel 120, value 1 puts the cap at 60 and value 0.5 at 90. Values beyond the
    // scale pin to its ends.
    return (1 - std::clamp(value / max, 0.0, 1.0)) * travel;
}

double VFader::valueAt(double y, double travel, double max)
{
    // Taking off half the cap centres it on the press. The floor of 1 avoids dividing by zero when
    // the widget is no taller than the cap.
    const double w = std::clamp((y - capInset) / std::max(travel, 1.0), 0.0, 1.0);
    double value = (1 - w) * max;
    // Without boost, 1 is the top of the scale and needs no detent.
    if (max > 1 && std::abs(value - 1) < step)
        value = 1;
    return roundedToHundredths(value);
}

std::vector<int> VFader::tickLengths(double max)
{
    // Long ticks mark 200, 100 and 0 %, short ones 150 and 50 %.
    if (max > 1)
        return { 8, 4, 8, 4, 8 };
    return { 8, 4, 8 };
}

void VFader::paint(QPainter& painter, const QRectF& rect, const Palette& p) const
{
    const std::vector<int> ticks = tickLengths(scaleMax());
    // The ticks span the range of the cap's centre, less one unit for the last tick's own
    // thickness: 119 at height 132.
    const qreal area = rect.height() - 2 * capInset - 1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const qreal y = rect.top() + capInset + std::round(area * i / (ticks.size() - 1));
        painter.fillRect(QRectF(rect.left() + scaleWidth - ticks[i], y, ticks[i], 1), p.label);
    }

    const QRectF column(rect.left() + scaleWidth + gap, rect.top(), columnWidth, rect.height());
    painter.fillRect(QRectF(column.center().x() - kSlotWidth / 2, column.top(), kSlotWidth, column.height()), p.slot);

    const qreal top = column.top() + std::round(capTop(shownValue(), scaleMax(), column.height() - capHeight));
    const QRectF cap(column.left(), top, columnWidth, capHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 115));
    // The shadow goes first, one unit lower, so only its lower edge shows below the cap.
    painter.drawRoundedRect(cap.translated(0, 1), kCapRadius, kCapRadius);
    painter.setBrush(m_accent ? Palette::orange() : p.cap);
    painter.drawRoundedRect(cap, kCapRadius, kCapRadius);
    painter.fillRect(
        QRectF(cap.center().x() - kGrooveWidth / 2, cap.center().y() - kGrooveHeight / 2, kGrooveWidth, kGrooveHeight),
        m_accent ? Palette::orangeGroove() : p.groove);
}

void VFader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledOpacity);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}
