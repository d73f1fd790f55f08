#pragma once

#include "Model/Meters.h"
#include "UI/Bay/LevelMeter.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class OverviewButton;
class ScrollSpot;

// The header's row of tiny meters, one per channel of the bay, that marks the six channels in view
// and scrolls the bay to a channel when it is clicked.
class OverviewStrip : public QWidget {
    Q_OBJECT

public:
    // One channel of the bay, in bay order.
    struct Entry {
        std::string id; // the channel's id
        LedColor led = LedColor::off; // fill of its mini meter
        std::optional<std::string> meterID; // key of the level that drives its mini meter
        bool live = false;
        QString name; // spoken name of the channel
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr int shown = 6;
    static constexpr int faceWidth = 6;
    static constexpr int faceHeight = 19;

    OverviewStrip(ScrollSpot& spot, Meters& meters, QWidget* parent = nullptr);

    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return m_entries; }

    // The first of the six marked channels for the channel at the leading edge.
    static int firstMarked(const std::vector<Entry>& entries, const std::optional<std::string>& leadingID);
    // The channel a click on channel `clicked` brings to the leading edge: the clicked one third
    // from the left where the list allows.
    static int leadingAfterClick(int clicked, int count);
    // Space between the items: less when many channels share the row.
    static int spacing(int count) { return count < 15 ? 3 : 1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutButtons();
    void refreshMarks();
    void refreshLevels();
    QString caption() const;

    ScrollSpot& m_spot;
    Meters& m_meters;
    std::vector<Entry> m_entries;
    std::vector<OverviewButton*> m_buttons;
};
