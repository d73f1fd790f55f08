#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// Where a window of the given size opens under an anchor (the tray icon's rectangle, screen
// coordinates): centred under it, above it when the screen has no room below, always inside the
// available area. An empty anchor (a tray that tells no position) anchors at the pointer.
QPoint popoverOrigin(QSize size, QRect anchor, QPoint pointer, QRect available);

// The transient window that opens under the tray icon and hosts one content widget: frameless, it
// closes on Esc and on a click elsewhere, and it follows its content's ideal size.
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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_content = nullptr;
    QElapsedTimer m_closed;
};
