#include "UI/Theme/Engraved.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qreal tracking = 0.8;

} // namespace

QFont Engraved::font(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // one point is one device-independent pixel
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QSizeF Engraved::naturalSize() const
{
    const QFontMetricsF metrics(font());
    return { metrics.horizontalAdvance(shown()), metrics.height() };
}

void Engraved::paint(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const
{
    const QFont captionFont = font();
    const QFontMetricsF metrics(captionFont);
    const QString line = metrics.elidedText(shown(), Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(captionFont);
    painter.setPen(color);
    painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), line);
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
    return { static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())) };
}

QSize EngravedLabel::minimumSizeHint() const
{
    return { 0, sizeHint().height() };
}

void EngravedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_caption.paint(painter, rect(), m_alignment);
}
