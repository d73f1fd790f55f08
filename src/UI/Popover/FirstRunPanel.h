#pragma once

#include <QWidget>

#include <functional>

class KeyButton;
class QLabel;
class ScaledLabel;
class QSpacerItem;

// What the popover shows until the audio-capture permission is granted: a picture of a call
// lowering the other sound, two sentences, the one permission needed, and "Later", "Open Settings"
// and "Allow". It holds no state; its keys only run the actions given, and without an action for
// "Open Settings" that key is not there.
class FirstRunPanel : public QWidget {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    FirstRunPanel(Action allow, Action openSettings, Action later, QWidget* parent = nullptr);

    // The mini screen's rectangle, at the top of the panel.
    QRect miniScreenRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();

    QSpacerItem* m_screenSpace = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_explanation = nullptr;
    QWidget* m_note = nullptr;
    QWidget* m_led = nullptr;
    QLabel* m_noteTitle = nullptr;
    ScaledLabel* m_noteText = nullptr;
    KeyButton* m_later = nullptr;
    KeyButton* m_openSettings = nullptr;
    KeyButton* m_allow = nullptr;
};
