#pragma once

#include "UI/Bay/Channels.h"

#include <QWidget>

#include <vector>

class QPainter;
struct Palette;

// The row of captions over the bay's strips: each application with sub-columns gets its name
// between two rules, as wide as its strips; runs of single columns leave their cells empty.
class BayCaptions : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 11;
    static constexpr int ruleGap = 6;

    explicit BayCaptions(QWidget* parent = nullptr);

    void setSegments(std::vector<Channels::Segment> segments);
    // The width of a cell over `span` strips.
    static int cellWidth(int span);

    void paint(QPainter& painter, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Channels::Segment> m_segments;
};
