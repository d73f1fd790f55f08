#pragma once

#include <QString>
#include <QWidget>

class EngravedLabel;
class KeyButton;
class Mixer;
class NameField;
struct PopoverState;

// The small dark screen at the top of the mixer face: two lines on what the mixer is doing, the
// keys that belong to the moment, and the name field while a mode is named.
class StatusScreen : public QWidget {
    Q_OBJECT

public:
    StatusScreen(Mixer& mixer, PopoverState& state, QWidget* parent = nullptr);

    static QString line1(const Mixer& mixer);
    static QString line2(const Mixer& mixer);

    // Gives the name field the keyboard when it shows.
    void focusName();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void nameEdited(const QString& text);
    void nameSubmitted();
    void cancel();

    Mixer& m_mixer;
    PopoverState& m_state;
    EngravedLabel* m_line1 = nullptr;
    NameField* m_name = nullptr;
    EngravedLabel* m_line2 = nullptr;
    KeyButton* m_cancel = nullptr;
    KeyButton* m_allUnmute = nullptr;
    KeyButton* m_allMute = nullptr;
    KeyButton* m_dontLower = nullptr;
};
