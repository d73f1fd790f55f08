/*
 * Lays a prefix and a frameless line edit side by side and limits what is typed. A user's edit
 * runs through typed, which cuts it, writes the cut text back and only then emits edited, so
 * listeners do not see a name that is too long. Text from the model comes in through setText,
 * which neither cuts nor reports it. Focus changes are picked up by an event filter on the line
 * edit.
 */
#include "UI/Popover/NameField.h"

#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/ScaledLineEdit.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

constexpr qreal kTextSize = 10.5;

ScaledFont fieldFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Medium);
    return ScaledFont::of(font, kTextSize);
}

} // namespace

NameField::NameField(QWidget* parent)
    : QWidget(parent)
    , m_prefix(new EngravedLabel(Engraved { "", kTextSize, Palette::screenText(), QFont::Normal }, this))
    , m_edit(new ScaledLineEdit(fieldFont(), this))
{
    m_edit->setFrame(false);
    m_edit->setAccessibleName("Mode name");
    QPalette colours = m_edit->palette();
    // Without a background of its own the edit lets the screen behind it show through.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Palette::screenText());
    colours.setColor(QPalette::Highlight, Palette::orange());
    colours.setColor(QPalette::HighlightedText, Palette::screen());
    m_edit->setPalette(colours);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->setContentsMargins(0, 0, 0, 0);
    m_edit->installEventFilter(this);
    m_prefix->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* underlined = new QVBoxLayout;
    // the underline takes the 1 point under the field
    underlined->setContentsMargins(0, 0, 0, 1);
    underlined->setSpacing(0);
    underlined->addWidget(m_edit);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_prefix, 0, Qt::AlignVCenter);
    row->addLayout(underlined, 1);

    connect(m_edit, &QLineEdit::textEdited, this, &NameField::typed);
    connect(m_edit, &QLineEdit::returnPressed, this, &NameField::submitted);
}

QString NameField::cut(const QString& text)
{
    // Counts graphemes and not code units, so a letter with a combining accent is one character
    // and is not split by the cut.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype end14 = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == maxCharacters)
            end14 = graphemes.position();
        // Only a 15th character proves the text too long: 14 end the loop and return it whole, 16
        // stop here and keep what lies before end14. An empty text has no next boundary and comes
        // back as it is.
        if (count > maxCharacters)
            return text.left(end14);
    }
    return text;
}

void NameField::setPrefix(const QString& prefix)
{
    m_prefix->setText(prefix);
}

void NameField::setText(const QString& text)
{
    // Setting the same text again would move the cursor to the end and clear the undo history.
    if (m_edit->text() == text)
        return;
    const QSignalBlocker quiet(m_edit);
    m_edit->setText(text);
}

QString NameField::text() const
{
    return m_edit->text();
}

void NameField::typed(const QString& text)
{
    const QString kept = cut(text);
    if (kept != text) {
        // Holds back the line edit's textChanged for the correction; edited below reports the
        // final text once.
        const QSignalBlocker quiet(m_edit);
        m_edit->setText(kept);
    }
    emit edited(kept);
}

bool NameField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        emit focusChanged(event->type() == QEvent::FocusIn);
    // The event is only watched: the base class lets it through, so the edit still handles its
    // focus.
    return QWidget::eventFilter(watched, event);
}

void NameField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect field = m_edit->geometry();
    // QRect::bottom() is the last row inside: a field at 0 with height 16 has bottom() 15, and the
    // line lies on row 16, in the layout's margin.
    painter.fillRect(QRectF(field.left(), field.bottom() + 1, field.width(), 1), Palette::orange());
}
