#pragma once

#include <QWidget>

class KeyButton;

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
