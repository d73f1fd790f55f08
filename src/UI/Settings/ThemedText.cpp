/*
 * Keeps text coloured from the palette of the scheme around it. Construction, a colour change and
 * the events that can bring a new scheme all end in recolor(), which looks the stored palette
 * member up again. The label writes the result into its own QPalette, while the caption hands it
 * to EngravedLabel.
 */
#include "UI/Settings/ThemedText.h"

#include "UI/Theme/ColorScheme.h"

#include <QEvent>

namespace {

// A move to another parent counts too, because the scheme is read from the parent.
bool schemeMayHaveChanged(const QEvent& event)
{
    return event.type() == QEvent::Polish || event.type() == QEvent::PaletteChange
        || event.type() == QEvent::ParentChange;
}

// The label's own palette carries its colour, so the scheme is read where it is inherited.
const Palette& schemePalette(const QWidget& widget)
{
    // A widget without a parent falls back to its own palette until it is given one.
    const QWidget* source = widget.parentWidget() ? widget.parentWidget() : &widget;
    return Palette::forScheme(colorScheme(*source));
}

} // namespace

ThemedLabel::ThemedLabel(const QString& text, PaletteColor color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color)
{
    recolor();
}

void ThemedLabel::setColor(PaletteColor color)
{
    m_color = color;
    recolor();
}

bool ThemedLabel::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    if (schemeMayHaveChanged(*event))
        recolor();
    return handled;
}

void ThemedLabel::recolor()
{
    const QColor color = schemePalette(*this).*m_color;
    // setPalette() sends a PaletteChange, which leads back here through event(); stopping at an
    // equal colour ends that loop.
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    own.setColor(QPalette::Text, color);
    setPalette(own);
}

ThemedCaption::ThemedCaption(const QString& text, qreal size, PaletteColor color, QWidget* parent)
    : EngravedLabel(Engraved { text, size, QColor(), QFont::Normal }, parent)
    , m_color(color)
{
    recolor();
}

void ThemedCaption::setPaletteColor(PaletteColor color)
{
    m_color = color;
    recolor();
}

bool ThemedCaption::event(QEvent* event)
{
    const bool handled = EngravedLabel::event(event);
    if (schemeMayHaveChanged(*event))
        recolor();
    return handled;
}

void ThemedCaption::recolor()
{
    setColor(schemePalette(*this).*m_color);
}
