#pragma once

#include "UI/MenuBarIcon/MenuBarIcon.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

// Varnick's item in the desktop's tray: the drawn icon, a left click and a right click. Main thread only.
class StatusItem final : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    // Shows the image, drawn for a tray whose foreground is light when dark is set.
    void setImage(const MenuBarIcon::Image& image, bool dark);
    const std::optional<MenuBarIcon::Image>& image() const { return m_image; }
    // The item's slot in the tray, in screen coordinates; empty where the tray tells none.
    QRect geometry() const;
    // Whether the tray host has given the item its slot: until it embeds the icon, the icon's window
    // stands unplaced at the screen's origin.
    bool isPlaced() const;
    bool isVisible() const;
    // Opens the menu under the item, or at the pointer where the tray tells no position.
    void popUp(QMenu& menu) const;
    // A right press on the item, also one that another window took first: tells rightClicked once
    // the button is up.
    void contextRequested();

signals:
    void leftClicked();
    void rightClicked();

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QTimer m_release;
    int m_releaseWaits = 0;
    std::optional<MenuBarIcon::Image> m_image;
};
