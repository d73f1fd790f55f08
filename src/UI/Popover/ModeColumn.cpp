/*
 * Shows one mode of the row and turns the user's clicks into calls on ModeKeys; it changes no mode
 * itself. setState stores what to show and passes the rest on to the key, and paintEvent draws the
 * LED and the caption around that key from the stored values. A call on the row can come back as a
 * new setState on this same column, so the handlers pass a copy of the mode and not a reference to
 * m_mode.
 */
#include "UI/Popover/ModeColumn.h"

#include "UI/Popover/ModeKey.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyStyle.h"
#include "UI/Theme/Palette.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

void setOpacity(QWidget& widget, qreal opacity)
{
    // Setting no effect also deletes the old one, so a column at full opacity is painted directly
    // and not by way of an offscreen image.
    if (opacity >= 1) {
        widget.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void paintLed(QPainter& painter, const QRect& column, const QColor& colour)
{
    const QRectF led((column.width() - ModeColumn::ledSize) / 2.0, 0, ModeColumn::ledSize, ModeColumn::ledSize);
    painter.fillRect(led, colour);
}

} // namespace

ModeColumn::ModeColumn(ModeKeys& row, QWidget* parent)
    : QWidget(parent)
    , m_row(row)
    , m_key(new ModeKey(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_key, &QAbstractButton::clicked, this, [this] { m_row.tapMode(Mode(m_mode)); });
}

void ModeColumn::setState(const Mode& mode, bool current, bool locked, qreal opacity)
{
    const bool builtIn = mode.id == "normal" || mode.id == "focus" || mode.id == "movie";
    m_mode = mode;
    m_current = current;
    m_locked = locked;
    m_key->setRidged(!builtIn);
    m_key->setPressedIn(current);
    m_key->setEnabled(!locked);
    m_key->setAccessibleName(QString::fromStdString(mode.name));
    setOpacity(*this, opacity);
    update();
}

int ModeColumn::captionHeight()
{
    // Measured in bold, the weight of the current mode's caption, so one height serves both
    // weights.
    return static_cast<int>(std::ceil(Engraved { "M", captionSize, {}, QFont::Bold }.naturalSize().height()));
}

QRect ModeColumn::keyRect(int width)
{
    // The key starts at 5 + 4 = 9 and its 22 points end at 31; the ledge hangs below that, towards
    // the caption at 35.
    return { 0, ledSize + gap, width, keyHeight + static_cast<int>(KeyStyle::ledge) };
}

QRect ModeColumn::captionRect() const
{
    return { 0, captionTop, width(), captionHeight() };
}

QSize ModeColumn::sizeHint() const
{
    return { 40, captionTop + captionHeight() };
}

QSize ModeColumn::minimumSizeHint() const
{
    // A minimum width of 0 lets the columns shrink below the 40 points of the hint in a narrow
    // row.
    return { 0, sizeHint().height() };
}

void ModeColumn::resizeEvent(QResizeEvent*)
{
    m_key->setGeometry(keyRect(width()));
}

void ModeColumn::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    paintLed(painter, rect(), m_current ? Palette::orange() : p.ledOff);
    const Engraved caption { QString::fromStdString(m_mode.name), captionSize, m_current ? p.ink : p.label,
        m_current ? QFont::Bold : QFont::Normal };
    caption.paint(painter, captionRect(), Qt::AlignCenter);
}

void ModeColumn::mousePressEvent(QMouseEvent* event)
{
    // the caption answers clicks like the key, also the second of a double click
    if (event->button() == Qt::LeftButton && captionRect().contains(event->position().toPoint()) && !m_locked) {
        // QWidget hands the second press of a double click to mousePressEvent too, so it needs no
        // handler of its own.
        m_row.tapMode(Mode(m_mode));
        return;
    }
    QWidget::mousePressEvent(event);
}

void ModeColumn::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // exec runs its own event loop, in which a refresh of the row may give this column another
    // mode while the menu is open.
    const Mode mode = m_mode;
    menu.addAction("Rename", this, [this, mode] { m_row.renameFromMenu(mode); });
    if (mode.id != "normal")
        menu.addAction("Delete", this, [this, mode] { m_row.deleteMode(mode); });
    menu.exec(event->globalPos());
}
