/*
 * Measures and draws one-line upper-case captions, and wraps one in a widget for layouts.
 * Measuring and painting share the same font and the same upper-cased text, so a widget given its
 * size hint has room for the whole caption. The setters compare before they act where they can,
 * and ask for a new layout only when the size may differ.
 */
#include "UI/Theme/Engraved.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qreal kTracking = 0.8;

} // namespace

ScaledFont Engraved::font(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(weight);
    ScaledFont scaled = ScaledFont::of(font, size);
    scaled.setLetterSpacing(kTracking);
    return scaled;
}

QSizeF Engraved::naturalSize() const
{
    return font().size(shown());
}

void Engraved::paint(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const
{
    const ScaledFont captionFont = font();
    painter.save();
    painter.setPen(color);
    // The text is cut after upper-casing, since capitals can be wider than the letters given.
    captionFont.draw(
        painter, rect, static_cast<int>(alignment | Qt::TextSingleLine), captionFont.elided(shown(), rect.width()));
    painter.restore();
}

EngravedLabel::EngravedLabel(Engraved caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(std::move(caption))
{
    setAccessibleName(m_caption.text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void EngravedLabel::setCaption(Engraved caption)
{
    // Colour is left out because it needs a repaint but never a new layout.
    const bool resized
        = caption.text != m_caption.text || caption.size != m_caption.size || caption.weight != m_caption.weight;
    m_caption = std::move(caption);
    setAccessibleName(m_caption.text);
    if (resized)
        updateGeometry();
    update();
}

void EngravedLabel::setText(const QString& text)
{
    if (text == m_caption.text)
        return;
    // Working on a copy keeps size, colour and weight, and leaves the old text in place for
    // setCaption() to compare with.
    Engraved caption = m_caption;
    caption.text = text;
    setCaption(std::move(caption));
}

void EngravedLabel::setColor(const QColor& color)
{
    if (color == m_caption.color)
        return;
    m_caption.color = color;
    update();
}

void EngravedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize EngravedLabel::sizeHint() const
{
    const QSizeF natural = m_caption.naturalSize();
    // Rounded up, because a width of 41.2 cut to 41 would be too narrow and end the caption in an
    // ellipsis.
    return { static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())) };
}

QSize EngravedLabel::minimumSizeHint() const
{
    // A zero minimum width lets a layout squeeze the caption, which then shortens instead of
    // widening the window.
    return { 0, sizeHint().height() };
}

void EngravedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_caption.paint(painter, rect(), m_alignment);
}
