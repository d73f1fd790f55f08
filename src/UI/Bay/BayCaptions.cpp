/*
 * Draws the captions in one pass from left to right, using the strips' own column width and
 * spacing so that each cell lines up with its columns. setSegments() stores the data and asks for
 * a repaint; paintEvent() then picks the palette and calls paint().
 */
#include "UI/Bay/BayCaptions.h"

#include "UI/Bay/ChannelBay.h"
#include "UI/Bay/ChannelStrip.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kLabelSize = 9;

} // namespace

BayCaptions::BayCaptions(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BayCaptions::setSegments(std::vector<Channels::Segment> segments)
{
    if (segments == m_segments)
        return;
    m_segments = std::move(segments);
    update();
}

int BayCaptions::cellWidth(int span)
{
    // Three strips have only two gaps between them, hence span - 1.
    return span * ChannelStrip::columnWidth + (span - 1) * ChannelBay::columnSpacing;
}

void BayCaptions::paint(QPainter& painter, const Palette& p) const
{
    qreal x = 0;
    const qreal middle = std::floor(rowHeight / 2.0);
    for (const Channels::Segment& segment : m_segments) {
        const qreal cell = cellWidth(segment.span);
        if (segment.label) {
            const Engraved caption { QString::fromStdString(*segment.label), kLabelSize, p.label, QFont::Normal };
            const qreal text = std::min(std::ceil(caption.naturalSize().width()), cell);
            // A cell of 100 with text 40 wide leaves (100 - 40 - 12) / 2 = 24 for each rule. Text
            // too wide for that gets rules of zero width.
            const qreal rule = std::max(0.0, (cell - text - 2 * ruleGap) / 2);
            painter.fillRect(QRectF(x, middle, rule, 1), p.label);
            caption.paint(
                painter, QRectF(x + rule + ruleGap, 0, std::min(text, cell - 2 * ruleGap), rowHeight), Qt::AlignCenter);
            painter.fillRect(QRectF(x + cell - rule, middle, rule, 1), p.label);
        }
        // Unlabelled cells advance too, which keeps later captions over their strips.
        x += cell + ChannelBay::columnSpacing;
    }
}

void BayCaptions::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, Palette::forScheme(colorScheme(*this)));
}
