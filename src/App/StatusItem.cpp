#include "App/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

// How many 10 ms looks for the right button's release before the menu opens anyway.
constexpr int kReleaseWaits = 100;

} // namespace

StatusItem::StatusItem(QObject* parent)
    : QObject(parent)
    , m_tray(std::make_unique<QSystemTrayIcon>())
{
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit leftClicked();
        else if (reason == QSystemTrayIcon::Context)
            contextRequested();
    });
    m_release.setInterval(10);
    connect(&m_release, &QTimer::timeout, this, [this] {
        if ((QGuiApplication::mouseButtons() & Qt::RightButton) && ++m_releaseWaits < kReleaseWaits)
            return;
        m_release.stop();
        emit rightClicked();
    });
}

void StatusItem::contextRequested()
{
    // the tray reports the press; a menu opened while the button is down closes again on its release
    if (!(QGuiApplication::mouseButtons() & Qt::RightButton)) {
        emit rightClicked();
        return;
    }
    m_releaseWaits = 0;
    m_release.start();
}

StatusItem::~StatusItem() = default;

void StatusItem::setImage(const MenuBarIcon::Image& image, bool dark)
{
    m_image = image;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image.render(1, dark)));
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (const qreal ratio = screen ? screen->devicePixelRatio() : 1; ratio > 1)
        icon.addPixmap(QPixmap::fromImage(image.render(ratio, dark)));
    m_tray->setIcon(icon);
    // the tray's tooltip is what assistive technology reads for the item
    m_tray->setToolTip(image.accessibilityDescription());
    if (!m_tray->isVisible())
        m_tray->show();
}

QRect StatusItem::geometry() const
{
    return m_tray->geometry();
}

bool StatusItem::isPlaced() const
{
    const QRect slot = geometry();
    return !slot.isEmpty() && slot.topLeft() != QPoint(0, 0);
}

bool StatusItem::isVisible() const
{
    return m_tray->isVisible();
}

void StatusItem::popUp(QMenu& menu) const
{
    menu.popup(isPlaced() ? geometry().bottomLeft() + QPoint(0, 1) : QCursor::pos());
}
