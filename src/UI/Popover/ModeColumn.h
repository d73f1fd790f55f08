#pragma once

#include "Core/Mode.h"

#include <QWidget>

class ModeKey;
class ModeKeys;

// One mode's column of the row: LED, key and caption. Its caption takes clicks like the key, and the
// whole column offers "Rename" and "Delete".
class ModeColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int ledSize = 5;
    static constexpr int keyHeight = 22;
    static constexpr int gap = 4;
    static constexpr int captionTop = ledSize + gap + keyHeight + gap;
    static constexpr qreal captionSize = 9;

    // The height of a caption's line.
    static int captionHeight();
    // The key's rectangle in a column this wide: under the LED, with its ledge.
    static QRect keyRect(int width);

    ModeColumn(ModeKeys& row, QWidget* parent = nullptr);

    void setState(const Mode& mode, bool current, bool locked, qreal opacity);
    const Mode& mode() const { return m_mode; }
    ModeKey& key() { return *m_key; }
    // The caption's rectangle, under the key.
    QRect captionRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ModeKeys& m_row;
    ModeKey* m_key = nullptr;
    Mode m_mode;
    bool m_current = false;
    bool m_locked = false;
};
