#pragma once

#include "Model/MixerRow.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

// The tray icon: three tiny faders, one per leading application, drawn at run time.
namespace MenuBarIcon {

// The state of one icon fader, compared by kind and level.
struct Fader {
    enum class Kind { level, call, rest, off, empty };

    Kind kind = Kind::empty;
    double value = 0; // the knob's level, 0…1, for level and call

    static Fader level(double value) { return { Kind::level, value }; }
    static Fader call(double value) { return { Kind::call, value }; }
    static Fader rest() { return { Kind::rest, 0 }; }
    static Fader off() { return { Kind::off, 0 }; }
    static Fader empty() { return { Kind::empty, 0 }; }

    bool operator==(const Fader&) const = default;
};

// A row's level for the icon, or none while the icon does not follow the sound.
using Level = std::function<std::optional<double>(const MixerRow&)>;

// Three fader states for the first three applications in the popover's order.
std::vector<Fader> faders(const std::vector<MixerRow>& rows, bool inCall, const Level& level);
// How many faders at the end are crossed out: the trailing muted and empty ones, 0 when none is muted.
int slashed(const std::vector<Fader>& faders);
// A meter level in 18 steps over 48 dB; 0 at or below 0.003.
double quantised(double level);
// The knob's top edge, in points from the image's top.
double knobY(const Fader& fader);
// A rectangle in points with each edge moved to the nearest pixel edge at the pixel ratio, at least
// one pixel across each way: so a 1-point line at a ratio of 1 fills one pixel column, not half of two.
QRectF snapped(const QRectF& rect, qreal ratio);

// An icon image that draws itself at whatever pixel ratio it is asked for.
class Image {
public:
    static constexpr QSizeF kSize { 22, 18 };

    explicit Image(std::vector<Fader> faders);

    const std::vector<Fader>& faders() const { return m_faders; }
    // Monochrome in the tray's foreground colour; false for the full-colour image of a call.
    bool isTemplate() const { return !m_accent; }
    const QString& accessibilityDescription() const { return m_description; }

    // The pixels at the ratio (2 gives 44 × 36), for a tray whose foreground is light when dark is set.
    QImage render(qreal ratio, bool dark) const;
    // Draws in points, from the image's top-left corner.
    void paint(QPainter& painter, bool dark) const;

private:
    std::vector<Fader> m_faders;
    bool m_accent = false;
    QString m_description;
};

Image image(const std::vector<Fader>& faders);

} // namespace MenuBarIcon
