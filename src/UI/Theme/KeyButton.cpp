/*
 * Draws a push button through KeyStyle, with a caption, an owner's drawing or both on its face.
 * The setters store what to show and request a repaint; the palette is looked up during painting,
 * so no colour of the scheme is kept between paints.
 */
#include "UI/Theme/KeyButton.h"

#include "UI/Theme/ColorScheme.h"

#include <QPainter>

#include <cmath>

KeyButton::KeyButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void KeyButton::setCaption(const QString& text, qreal size, QFont::Weight weight, std::optional<QColor> color)
{
    // Without a colour the caption holds an invalid QColor, which paintEvent() replaces with the
    // ink of the current palette.
    m_caption = Engraved { text, size, color.value_or(QColor()), weight };
    setText(text);
    updateGeometry();
    update();
}

void KeyButton::setLabel(Label label)
{
    // Functions cannot be compared, so every call repaints.
    m_label = std::move(label);
    update();
}

void KeyButton::setFill(std::optional<QColor> fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void KeyButton::setPressedIn(bool pressedIn)
{
    if (pressedIn == m_pressedIn)
        return;
    m_pressedIn = pressedIn;
    update();
}

KeyStyle KeyButton::style() const
{
    return KeyStyle { Palette::forScheme(colorScheme(*this)), m_fill, m_pressedIn };
}

QSize KeyButton::sizeHint() const
{
    if (!m_caption)
        return { 24, 19 };
    const QSizeF natural = m_caption->naturalSize();
    // Adds 8 points on each side, 4 above and below, and the ledge: a caption of 40.3 by 11.2 asks
    // for 57 by 21.
    return { static_cast<int>(std::ceil(natural.width())) + 16,
        static_cast<int>(std::ceil(natural.height())) + 8 + static_cast<int>(KeyStyle::ledge) };
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const KeyStyle keyStyle = style();
    const QRectF face = QRectF(rect()).adjusted(0, 0, 0, -KeyStyle::ledge);
    keyStyle.paint(painter, face, isDown(), [&](QPainter& on, const QRectF& area) {
        if (m_label)
            m_label(on, area, keyStyle.p);
        if (m_caption) {
            // The colour is filled into a copy, so the stored caption stays without one and
            // follows a later change of scheme.
            Engraved caption = *m_caption;
            if (!caption.color.isValid())
                caption.color = keyStyle.p.ink;
            caption.paint(on, area, Qt::AlignCenter);
        }
    });
}
