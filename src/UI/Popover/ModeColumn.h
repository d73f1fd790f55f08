#pragma once

#include "Core/Mode.h"
#include "UI/Theme/KeyButton.h"

#include <QWidget>

class ModeKeys;

// The key of a mode: its face flat for the built-in modes, ribbed for the user's; held down while
// its mode is the current one, which assistive technology reads as selected.
class ModeKey : public KeyButton {
    Q_OBJECT

public:
    explicit ModeKey(QWidget* parent = nullptr);
    void setRidged(bool ridged);

private:
    bool m_ridged = false;
};

// One mode's column of the row: LED, key and caption. Its caption takes clicks like the key, and the
// whole column offers "Rename" and "Delete".
class ModeColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int ledSize = 5;
    static constexpr int keyHeight = 22;
    static constexpr int gap = 4;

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

// The key after the modes: "+" adds a mode; "✓" saves the new mode or the name being entered.
class ExtraColumn : public QWidget {
    Q_OBJECT

public:
    enum class State { add, saveDraft, saveName };

    explicit ExtraColumn(QWidget* parent = nullptr);

    void setState(State state, bool startChosen);
    KeyButton& key() { return *m_key; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeyButton* m_key = nullptr;
    State m_state = State::add;
    bool m_startChosen = false;
};
