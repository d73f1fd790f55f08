/*
 * Paints a line edit's text and places its cursor with a ScaledFont, while the base class holds
 * the text, cursor and selection. textX() turns a character position into a drawn x and
 * positionAt() searches the same values for the way back, so a click lands where the text is seen.
 * The mouse handlers share m_anchor, the end of the selection that stays put while the other
 * follows the pointer.
 */
#include "UI/Theme/ScaledLineEdit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The word, or the run of spaces or marks between words, that holds `position`.
std::pair<int, int> wordAround(const QString& text, int position)
{
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    int start = 0;
    for (qsizetype at = words.toNextBoundary(); at != -1; at = words.toNextBoundary()) {
        // The first boundary past the position ends the run. In "ab cd" the boundaries are 2, 3
        // and 5: position 1 gives 0 to 2, and position 2 gives the space, 2 to 3.
        if (at > position)
            return { start, static_cast<int>(at) };
        start = static_cast<int>(at);
    }
    return { start, static_cast<int>(text.size()) };
}

} // namespace

ScaledLineEdit::ScaledLineEdit(ScaledFont font, QWidget* parent)
    : QLineEdit(parent)
    , m_font(std::move(font))
{
    // The base class works with whole pixels, so it gets the nearest whole size: 21 px at scale
    // 0.5 is 10.5, rounded to 11.
    QFont shown = m_font.font;
    shown.setPixelSize(std::max(1, static_cast<int>(std::lround(m_font.font.pixelSize() * m_font.scale))));
    setFont(shown);
    // the line edit repaints only the spots it draws on, which are not where this field draws
    connect(this, &QLineEdit::cursorPositionChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QLineEdit::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

qreal ScaledLineEdit::textLeft() const
{
    return contentsRect().left() + textMargins().left();
}

qreal ScaledLineEdit::textX(int position) const
{
    // The width of the text before the position is measured afresh, so position 0 falls exactly on
    // textLeft().
    return textLeft() + m_font.size(text().left(position)).width();
}

int ScaledLineEdit::positionAt(qreal x) const
{
    // Stepping by grapheme keeps the cursor from landing inside a character built from several
    // code units.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text());
    int nearest = 0;
    qreal nearestDistance = std::abs(x - textX(0));
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary()) {
        const qreal distance = std::abs(x - textX(static_cast<int>(at)));
        // With edges at 0, 10 and 20, an x of 14 is 4 from the second and picks it. On a tie the
        // earlier position stays; empty text gives 0.
        if (distance < nearestDistance) {
            nearest = static_cast<int>(at);
            nearestDistance = distance;
        }
    }
    return nearest;
}

void ScaledLineEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Base));

    // Single-line height comes from the font's metrics alone, so any letter gives the same result
    // and the line does not shift as text changes.
    const qreal height = m_font.size(QStringLiteral("M")).height();
    // QRect::right() is the last pixel inside, one less than the edge, hence the + 1.
    const QRectF line(textLeft(), contentsRect().top() + (contentsRect().height() - height) / 2,
        contentsRect().right() + 1 - textLeft(), height);
    painter.setPen(colours.color(QPalette::Text));
    m_font.draw(painter, line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = start + static_cast<int>(selectedText().size());
        // The highlight covers the normal text already drawn there, so the selected part is drawn
        // again on top in its own colour.
        const QRectF selected(textX(start), line.top(), textX(end) - textX(start), line.height());
        painter.fillRect(selected, colours.color(QPalette::Highlight));
        painter.setPen(colours.color(QPalette::HighlightedText));
        m_font.draw(painter, selected, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, selectedText());
    } else if (hasFocus()) {
        // Rounded to a whole coordinate so that the thin cursor is not smeared over two columns.
        painter.fillRect(
            QRectF(std::round(textX(cursorPosition())), line.top(), 1, line.height()), colours.color(QPalette::Text));
    }
}

void ScaledLineEdit::selectTo(int position)
{
    // A negative length selects backwards and leaves the cursor at the moving end: anchor 5 and
    // position 2 give length -3, selecting 2 to 5 with the cursor at 2.
    if (position == m_anchor)
        setCursorPosition(position);
    else
        setSelection(m_anchor, position - m_anchor);
}

void ScaledLineEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLineEdit::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const int position = positionAt(event->position().x());
    // With Shift the old anchor stays, so the press extends the selection from there.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = position;
    selectTo(position);
}

void ScaledLineEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        selectTo(positionAt(event->position().x()));
}

void ScaledLineEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QLineEdit::mouseDoubleClickEvent(event);
    const auto [start, end] = wordAround(text(), positionAt(event->position().x()));
    // A drag after the double click extends from the start of the word.
    m_anchor = start;
    setSelection(start, end - start);
}
