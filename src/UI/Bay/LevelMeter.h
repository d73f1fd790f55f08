#pragma once

#include "Model/Meters.h"

#include <QWidget>

#include <optional>
#include <string>

class QPainter;
struct Palette;

// The colour of lit LEDs, resolved against the look of the moment at each paint.
enum class LedColor { off, ink, orange };
QColor ledColor(LedColor color, const Palette& p);

// The six-LED peak meter under an application's strip, on a 48 dB scale of 8 dB per segment; the
// sixth segment lights orange. Redraws itself, alone, when the levels light another segment count.
class LevelMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr int segments = 6;
    static constexpr int segmentWidth = 4;
    static constexpr int segmentHeight = 6;
    static constexpr int segmentGap = 2;

    explicit LevelMeter(Meters& meters, QWidget* parent = nullptr);

    // The lit segments, 0…6, for the level of `id`: none when not live, at least one when live.
    static int lit(const Meters::Levels& levels, const std::optional<std::string>& id, bool live);

    void setID(std::optional<std::string> id);
    void setLit(LedColor color);
    void setLive(bool live);
    int litSegments() const { return m_lit; }

    QSize sizeHint() const override;
    void paint(QPainter& painter, const QRectF& rect, const Palette& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Meters& m_meters;
    std::optional<std::string> m_id;
    LedColor m_color = LedColor::ink;
    bool m_live = false;
    int m_lit = 0;
};
