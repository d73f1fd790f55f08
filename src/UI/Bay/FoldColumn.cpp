/*
 * Draws a caption over an outlined key that holds the hidden tabs' count and a second, smaller
 * word. `setFold` stores key and count, and a click emits `expand` with the key held at that
 * moment; the column itself changes nothing, so its owner has to act on the signal.
 */
#include "UI/Bay/FoldColumn.h"

#include "UI/Bay/ChannelStrip.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kQuietSize = 8.5;
constexpr int kCountPixels = 16;

// as high as its point size, like the strips' captions beside it
qreal captionHeight()
{
    return ChannelStrip::captionSize;
}

QFont countFont()
{
    QFont font;
    font.setPixelSize(kCountPixels);
    font.setBold(true);
    return font;
}

} // namespace

FoldColumn::FoldColumn(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    // 9 + 4 + 172 = 185 points high; `keyRect` uses the same sum and so ends at the bottom edge.
    setFixedSize(ChannelStrip::columnWidth, static_cast<int>(captionHeight()) + spacing + keyHeight);
    connect(this, &QAbstractButton::clicked, this, [this] { emit expand(m_key); });
}

void FoldColumn::setFold(std::string key, int count)
{
    // An unchanged fold causes neither a repaint nor a new accessible name.
    if (key == m_key && count == m_count)
        return;
    m_key = std::move(key);
    m_count = count;
    setAccessibleName(QStringLiteral("Show ") + QString::number(count) + QStringLiteral(" more tabs"));
    update();
}

QRectF FoldColumn::keyRect() const
{
    const qreal top = captionHeight() + spacing;
    return { 0, top, static_cast<qreal>(width()), keyHeight };
}

void FoldColumn::paint(QPainter& painter, const Palette& p) const
{
    Engraved { "tabs", ChannelStrip::captionSize, p.label, QFont::Normal }.paint(
        painter, QRectF(0, 0, width(), captionHeight()), Qt::AlignCenter);

    const QRectF key = keyRect();
    painter.setPen(QPen(p.seam, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 reaches half a point to either side of its path, so the inset keeps the
    // outline within the key.
    painter.drawRect(key.adjusted(0.5, 0.5, -0.5, -0.5));

    const QFont font = countFont();
    const qreal countHeight = QFontMetricsF(font).height();
    const Engraved quiet { "quiet", kQuietSize, p.label, QFont::Normal };
    const qreal quietHeight = std::ceil(quiet.naturalSize().height());
    // Centres the two texts and their gap as one block: heights of 20 and 10 make 34, and around
    // the key's centre at 99 the block starts at 82.
    const qreal top = key.center().y() - (countHeight + spacing + quietHeight) / 2;
    painter.setFont(font);
    painter.setPen(p.ink);
    painter.drawText(QRectF(key.left(), top, key.width(), countHeight), Qt::AlignCenter,
        QStringLiteral("+") + QString::number(m_count));
    quiet.paint(painter, QRectF(key.left(), top + countHeight + spacing, key.width(), quietHeight), Qt::AlignCenter);
}

void FoldColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, Palette::forScheme(colorScheme(*this)));
}

// Limits mouse presses to the outlined key; a click on the caption above it does nothing.
bool FoldColumn::hitButton(const QPoint& pos) const
{
    return keyRect().contains(pos);
}
