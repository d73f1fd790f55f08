/*
 * Turns the level of one id into a number of lit segments and draws them as a row.
 * `levelsChanged`, `setID` and `setLive` all lead to `refresh`, which counts again through `lit`
 * and repaints only if the count differs. Colour takes no part in the count.
 */
#include "UI/Bay/LevelMeter.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSilence = 0.003F;
constexpr double kScaleDecibels = 48;

} // namespace

QColor ledColor(LedColor color, const Palette& p)
{
    switch (color) {
    case LedColor::orange:
        return Palette::orange();
    case LedColor::ink:
        return p.ink;
    case LedColor::off:
        break;
    }
    return p.ledOff;
}

LevelMeter::LevelMeter(Meters& meters, QWidget* parent)
    : QWidget(parent)
    , m_meters(meters)
{
    setFixedSize(sizeHint());
    connect(&m_meters, &Meters::levelsChanged, this, &LevelMeter::refresh);
}

int LevelMeter::lit(const Meters::Levels& levels, const std::optional<std::string>& id, bool live)
{
    if (!live)
        return 0;
    if (!id)
        return 1;
    const auto found = levels.find(*id);
    // Written as a negation so that a NaN level also counts as silent. A live meter keeps one
    // segment lit in silence, and zero does not reach the logarithm.
    if (found == levels.end() || !(found->second > kSilence))
        return 1;
    const double decibels = 20 * std::log10(static_cast<double>(found->second));
    // Maps -48 to 0 dB onto the segments, rounding up: level 1 lights all of them, and 0.5, about
    // -6 dB, lights 87 % rounded up. The clamp catches levels just above `kSilence`, which lie
    // below -48 dB, and those above 1.
    const double n = std::ceil((decibels + kScaleDecibels) / kScaleDecibels * segments);
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(segments)));
}

void LevelMeter::setID(std::optional<std::string> id)
{
    if (id == m_id)
        return;
    m_id = std::move(id);
    refresh();
}

void LevelMeter::setLit(LedColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    // Repaints directly, as `refresh` would see the same count and do nothing.
    update();
}

void LevelMeter::setLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    refresh();
}

QSize LevelMeter::sizeHint() const
{
    return { segments * segmentWidth + (segments - 1) * segmentGap, segmentHeight };
}

void LevelMeter::paint(QPainter& painter, const QRectF& rect, const Palette& p) const
{
    const qreal top = rect.center().y() - segmentHeight / 2.0;
    for (int i = 0; i < segments; ++i) {
        QColor color = p.ledOff;
        // The last segment is orange whenever it is lit, whatever colour was set.
        if (i < m_lit)
            color = i == segments - 1 ? Palette::orange() : ledColor(m_color, p);
        painter.fillRect(
            QRectF(rect.left() + i * (segmentWidth + segmentGap), top, segmentWidth, segmentHeight), color);
    }
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), Palette::forScheme(colorScheme(*this)));
}

void LevelMeter::refresh()
{
    const int count = lit(m_meters.levels(), m_id, m_live);
    // a level that lights the same segments changes nothing on screen
    if (count == m_lit)
        return;
    m_lit = count;
    update();
}
