/*
 * Places a popup window beside the tray icon and keeps it there while its content changes size.
 * showAt measures the content, picks a side and remembers anchor, pointer and side, which
 * resizeEvent uses to place the window again. Closing starts a short timer that justClosed reads,
 * so the owner can tell a closing click from an opening one.
 */
#include "App/PopoverWindow.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// With no known icon place, one pixel at the pointer serves as the anchor.
QRect anchorAt(QRect anchor, QPoint pointer)
{
    return anchor.isEmpty() ? QRect(pointer, QSize(1, 1)) : anchor;
}

} // namespace

// Below is preferred, and also chosen when neither side fits. On a screen 1080 high, a 400 high
// popover for an icon at 1040 to 1079 would end at 1480, so it goes above, starting at 640.
PopoverSide popoverSide(QSize size, QRect anchor, QPoint pointer, QRect available)
{
    anchor = anchorAt(anchor, pointer);
    const bool roomBelow = anchor.bottom() + 1 + size.height() <= available.bottom() + 1;
    return !roomBelow && anchor.top() - size.height() >= available.top() ? PopoverSide::above : PopoverSide::below;
}

QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available, PopoverSide side)
{
    anchor = anchorAt(anchor, pointer);
    int x = anchor.center().x() - size.width() / 2;
    int y = side == PopoverSide::above ? anchor.top() - size.height() : anchor.bottom() + 1;
    // The inner max keeps the upper bound from dropping under the lower one, which std::clamp
    // forbids; a popover wider than the screen starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { x, y };
}

QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available)
{
    return popoverOrigin(size, anchor, pointer, available, popoverSide(size, anchor, pointer, available));
}

PopoverWindow::PopoverWindow(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("VarnickPopover"));
    setWindowTitle(QStringLiteral("Varnick"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // the window takes its content's ideal size, also when the content changes it while open
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PopoverWindow::setContent(QWidget* content)
{
    // The window owns its content: the former widget is destroyed here.
    delete m_content;
    m_content = content;
    if (m_content)
        layout()->addWidget(m_content);
}

void PopoverWindow::showAt(QRect anchor, QPoint pointer)
{
    // Emitted before measuring, so changes that listeners make to the content count in the size.
    emit willShow();
    if (m_content)
        m_content->ensurePolished();
    layout()->activate();
    adjustSize();
    m_anchor = anchor;
    m_pointer = pointer;
    const QRect available = availableArea();
    m_side = popoverSide(size(), anchor, pointer, available);
    move(popoverOrigin(size(), anchor, pointer, available, m_side));
    show();
    raise();
    activateWindow();
}

QRect PopoverWindow::availableArea() const
{
    const QScreen* screen = QGuiApplication::screenAt(m_anchor.isEmpty() ? m_pointer : m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
}

bool PopoverWindow::justClosed() const
{
    // The timer is invalid until the first close.
    return m_closed.isValid() && m_closed.elapsed() < kReopenDebounceMs;
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::mousePressEvent(QMouseEvent* event)
{
    // the open popover takes every press; one on the icon with the right button still means its menu
    const bool onAnchor = event->button() == Qt::RightButton && !rect().contains(event->position().toPoint())
        && m_anchor.contains(event->globalPosition().toPoint());
    // The base handler closes a popup pressed outside its area, so the menu is requested after
    // that.
    QWidget::mousePressEvent(event);
    if (onAnchor)
        emit anchorContextPressed();
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // content that grows or shrinks while open keeps the edge facing the icon, on the side it opened on
    if (isVisible())
        move(popoverOrigin(size(), m_anchor, m_pointer, availableArea(), m_side));
}

void PopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // the window system hiding it on its own (a minimised desktop) is not the popover closing
    if (event->spontaneous())
        return;
    // Started before the signal, so listeners already see justClosed() as true.
    m_closed.start();
    emit didClose();
}
