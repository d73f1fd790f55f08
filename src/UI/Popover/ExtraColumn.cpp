/*
 * Shows one key above a caption, with looks for adding a mode, saving a draft and saving a name.
 * The key's label is a callback that reads the stored state whenever it paints, so setState stores
 * the state first and then repaints both the key and the caption.
 */
#include "UI/Popover/ExtraColumn.h"

#include "UI/Popover/ModeColumn.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

ExtraColumn::ExtraColumn(QWidget* parent)
    : QWidget(parent)
    , m_key(new KeyButton(this))
{
    setFixedWidth(ModeKeys::extraWidth);
    m_key->setGeometry(ModeColumn::keyRect(ModeKeys::extraWidth));
    m_key->setLabel([this](QPainter& painter, const QRectF& face, const Palette& p) {
        QFont font = this->font();
        QString mark = "✓";
        QColor colour = Qt::white;
        if (m_state == State::add) {
            mark = "+";
            font.setPixelSize(13);
            font.setWeight(QFont::Normal);
            colour = p.label;
        } else {
            font.setPixelSize(12);
            font.setWeight(QFont::Bold);
            // The tick dims while a draft has no start chosen, matching the disabled key.
            if (m_state == State::saveDraft && !m_startChosen)
                colour = p.ledOff;
        }
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(face, Qt::AlignCenter, mark);
    });
}

void ExtraColumn::setState(State state, bool startChosen)
{
    m_state = state;
    m_startChosen = startChosen;
    // Orange marks a key that is ready to save; otherwise an empty optional is passed as the fill.
    const bool orange = state == State::saveName || (state == State::saveDraft && startChosen);
    m_key->setFill(orange ? std::optional<QColor>(Palette::orange()) : std::nullopt);
    // Only a draft waits for a start; adding and naming stay enabled whatever startChosen says.
    m_key->setEnabled(state != State::saveDraft || startChosen);
    m_key->setAccessibleName(state == State::add ? "Add mode" : state == State::saveDraft ? "Save mode" : "Save name");
    m_key->update();
    update();
}

QSize ExtraColumn::sizeHint() const
{
    return { ModeKeys::extraWidth, ModeColumn::captionTop + ModeColumn::captionHeight() };
}

void ExtraColumn::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    // Both saving states share one caption; the accessible name tells them apart.
    const Engraved caption { m_state == State::add ? "add" : "save", ModeColumn::captionSize, p.label, QFont::Normal };
    caption.paint(painter, QRectF(0, ModeColumn::captionTop, width(), ModeColumn::captionHeight()), Qt::AlignCenter);
}
