#include "App/PopoverWindow.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available)
{
    if (anchor.isEmpty())
        anchor = QRect(pointer, QSize(1, 1));
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.bottom() + 1;
    if (y + size.height() > available.bottom() + 1 && anchor.top() - size.height() >= available.top())
        y = anchor.top() - size.height();
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { x, y };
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
    delete m_content;
    m_content = content;
    if (m_content)
        layout()->addWidget(m_content);
}

void PopoverWindow::showAt(QRect anchor, QPoint pointer)
{
    emit willShow();
    if (m_content)
        m_content->ensurePolished();
    layout()->activate();
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(anchor.isEmpty() ? pointer : anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(popoverOrigin(size(), anchor, pointer, available));
    show();
    raise();
    activateWindow();
}

bool PopoverWindow::justClosed() const
{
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

void PopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // the window system hiding it on its own (a minimised desktop) is not the popover closing
    if (event->spontaneous())
        return;
    m_closed.start();
    emit didClose();
}
