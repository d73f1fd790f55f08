#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// The side of its anchor a popover opens on.
enum class PopoverSide { below, above };

// The side a window of the given size opens on under an anchor (the tray icon's rectangle, screen
// coordinates): below it, above it when the screen has no room below. An empty anchor (a tray that
// tells no position) anchors at the pointer.
PopoverSide popoverSide(QSize size, QRect anchor, QPoint pointer, QRect available);
// Where it stands on that side: centred on the anchor, the edge facing the anchor against it, always
// inside the available area.
QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available, PopoverSide side);
// The same on the side it opens on.
QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available);

// The transient window that opens under the tray icon and hosts one content widget: frameless, it
// closes on Esc and on a click elsewhere, and it follows its content's ideal size, the edge facing
// the icon staying where it is.
class PopoverWindow final : public QWidget {
    Q_OBJECT

public:
    // How long after closing a click on the icon counts as the click that closed it.
    static constexpr int kReopenDebounceMs = 300;

    explicit PopoverWindow(QWidget* parent = nullptr);

    // Takes the content; a previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Opens at the anchor (see popoverOrigin) with the content at its ideal size.
    void showAt(QRect anchor, QPoint pointer);
    bool isShown() const { return isVisible(); }
    // Whether it closed so recently that the click now arriving is the one that closed it.
    bool justClosed() const;

signals:
    void willShow();
    void didClose();
    // A right press on the anchor while open: it closed the popover, and the icon never saw it.
    void anchorContextPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect availableArea() const;

    QWidget* m_content = nullptr;
    QElapsedTimer m_closed;
    QRect m_anchor;
    QPoint m_pointer;
    PopoverSide m_side = PopoverSide::below;
};
