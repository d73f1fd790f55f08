#pragma once

#include <QAbstractButton>
#include <QWidget>

class EngravedLabel;
class Mixer;
class QShortcut;

// A key of the footer: only its engraved caption, no face.
class FooterKey : public QAbstractButton {
    Q_OBJECT

public:
    explicit FooterKey(const QString& caption, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The last line of the mixer face: the output device with the mute-all and settings keys, or while
// a mode is renamed or drafted, what is being edited and the key that cancels it with Esc.
class PopoverFooter : public QWidget {
    Q_OBJECT

public:
    explicit PopoverFooter(Mixer& mixer, QWidget* parent = nullptr);

    static QString muteAllCaption();
    static QString settingsCaption();

signals:
    void settingsRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void cancel();

    Mixer& m_mixer;
    EngravedLabel* m_text = nullptr;
    FooterKey* m_cancel = nullptr;
    FooterKey* m_muteAll = nullptr;
    FooterKey* m_settings = nullptr;
    QShortcut* m_escape = nullptr;
    QShortcut* m_muteAllKeys = nullptr;
    QShortcut* m_settingsKeys = nullptr;
};
