#pragma once

#include "UI/Popover/PopoverState.h"

#include <QWidget>

class EngravedLabel;
class FirstRunPanel;
class Mixer;
class ModeKeys;
class PopoverFooter;
class StatusScreen;

// The face of the popover, a small hardware mixer: a header with the product name, then either the
// first-run panel or the status screen, the mode keys, the channel bay between two rules, and the
// footer. It is 380 points wide and as high as its content.
class PopoverView : public QWidget {
    Q_OBJECT

public:
    static constexpr int viewWidth = 380;
    static constexpr int sidePadding = 12;

    explicit PopoverView(Mixer& mixer, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool showsFirstRunPanel() const;

signals:
    // The footer's settings key or its keys (Ctrl+,).
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void fitHeight();

    Mixer& m_mixer;
    PopoverState m_state;
    EngravedLabel* m_channels = nullptr;
    FirstRunPanel* m_firstRun = nullptr;
    QWidget* m_face = nullptr;
    StatusScreen* m_screen = nullptr;
    ModeKeys* m_modeKeys = nullptr;
    PopoverFooter* m_footer = nullptr;
};
