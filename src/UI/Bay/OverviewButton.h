#pragma once

#include "UI/Bay/LevelMeter.h"

#include <QAbstractButton>

#include <optional>

class QPainter;
struct Palette;

// One channel of the overview strip: a mini meter filled to the lit segments of its level, over a
// marker shown while the channel is in view.
class OverviewButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit OverviewButton(QWidget* parent = nullptr);

    void setLed(LedColor led);
    void setLitSegments(int lit);
    void setMarked(bool marked);
    bool marked() const { return m_marked; }
    int litSegments() const { return m_lit; }

    void paint(QPainter& painter, const QRectF& rect, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LedColor m_led = LedColor::off;
    int m_lit = 0;
    bool m_marked = false;
};
