#pragma once

#include "UI/Bay/Channels.h"
#include "UI/Bay/OverviewStrip.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Popover/PopoverState.h"

#include <QWidget>

#include <vector>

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

    // With more channels than six columns show, the header shows the overview strip.
    static constexpr std::size_t overviewFrom = 7;

    QSize sizeHint() const override;
    bool showsFirstRunPanel() const;
    // The overview strip's entries for the channels, in channel order.
    static std::vector<OverviewStrip::Entry> overview(const std::vector<Channel>& channels);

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
    ScrollSpot m_scroll;
    EngravedLabel* m_channels = nullptr;
    OverviewStrip* m_overview = nullptr;
    FirstRunPanel* m_firstRun = nullptr;
    QWidget* m_face = nullptr;
    StatusScreen* m_screen = nullptr;
    ModeKeys* m_modeKeys = nullptr;
    PopoverFooter* m_footer = nullptr;
};
