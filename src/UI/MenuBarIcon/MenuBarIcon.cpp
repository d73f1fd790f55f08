/*
 * Builds the tray icon in two stages. First the rows are reduced to three fader states, taken from
 * the leading application channels and an optional level source; then an Image derives its accent,
 * description and slash from those states alone. Levels are quantised on the way, so small changes
 * in sound can yield equal states. Drawing works in points, and the device's pixel ratio serves to
 * snap the straight parts to whole pixels.
 */
#include "UI/MenuBarIcon/MenuBarIcon.h"

#include "UI/Bay/Channels.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace MenuBarIcon {

namespace {

const QColor& orange()
{
    static const QColor colour = QColor::fromRgb(255, 90, 31);
    return colour;
}

struct Slash {
    QPointF from;
    QPointF to;
};

// Slash end points by the number of crossed-out faders (index 1…3).
constexpr std::array<std::optional<Slash>, 4> kSlashes { std::nullopt, Slash { { 13.6, 15.2 }, { 20.4, 4.8 } },
    Slash { { 8.0, 15.6 }, { 20.0, 3.4 } }, Slash { { 2.5, 16.2 }, { 19.5, 1.8 } } };

// Knob heights by slot for playing applications that have no live level.
constexpr std::array<double, 3> kFixedLevels { 0.65, 0.95, 0.35 };
constexpr double kCallLevel = 0.65;

// Copies: the channel list that orders them is gone once this returns.
std::vector<MixerRow> leadingApps(const std::vector<MixerRow>& rows)
{
    std::vector<MixerRow> apps;
    for (auto& channel : Channels::build(rows, {})) {
        if (auto* app = std::get_if<Channel::App>(&channel.kind))
            apps.push_back(std::move(app->row));
        // Other kinds of channel are passed over without counting towards the three.
        if (apps.size() == 3)
            break;
    }
    return apps;
}

Fader slot(const MixerRow* row, std::size_t index, const Level& level)
{
    // The order matters: a muted application is off even while it plays, and only a playing one
    // reaches the level.
    if (!row)
        return Fader::empty();
    if (row->setting.muted)
        return Fader::off();
    if (!row->playing)
        return Fader::rest();
    // Calling an empty std::function throws, so it is tested first. A source that returns nothing
    // for this row also falls back to the fixed level.
    const auto value = level ? level(*row) : std::nullopt;
    return Fader::level(value ? quantised(*value) : kFixedLevels[index]);
}

QString description(bool accent, int slashes)
{
    if (accent)
        return QStringLiteral("Varnick — in a call");
    // Empty slots count too: one muted application and two empty slots read as all muted.
    if (slashes == 3)
        return QStringLiteral("Varnick — all muted");
    return QStringLiteral("Varnick");
}

} // namespace

double quantised(double level)
{
    // the meters hold single precision: judge the floor there
    if (!(static_cast<float>(level) > 0.003f))
        return 0;
    // Level 0.5 is about -6 dB, or 0.875 of the scale, which rounds to 16 of 18 steps. Levels
    // below -48 dB clamp to 0.
    const double x = std::clamp((20 * std::log10(level) + 48) / 48, 0.0, 1.0);
    return std::round(x * 18) / 18;
}

std::vector<Fader> faders(const std::vector<MixerRow>& rows, bool inCall, const Level& level)
{
    const auto apps = leadingApps(rows);
    if (inCall) {
        std::optional<double> first;
        if (!apps.empty() && level)
            first = level(apps.front());
        // The two fixed off states make slashed return 2, so the icon of a call has its last two
        // faders crossed out.
        return { Fader::call(first ? quantised(*first) : kCallLevel), Fader::off(), Fader::off() };
    }
    std::vector<Fader> result;
    for (std::size_t i = 0; i < 3; ++i)
        result.push_back(slot(i < apps.size() ? &apps[i] : nullptr, i, level));
    return result;
}

int slashed(const std::vector<Fader>& faders)
{
    // Without this check, three empty slots would count as trailing and strike out an icon with
    // nothing muted.
    const bool anyOff
        = std::any_of(faders.begin(), faders.end(), [](const Fader& f) { return f.kind == Fader::Kind::off; });
    if (!anyOff)
        return 0;
    int count = 0;
    // Counts from the end and stops at the first active fader: level, off, empty gives 2; off,
    // level, off gives 1; off, level, rest gives 0.
    for (auto it = faders.rbegin(); it != faders.rend(); ++it) {
        if (it->kind != Fader::Kind::off && it->kind != Fader::Kind::empty)
            break;
        ++count;
    }
    return count;
}

double knobY(const Fader& fader)
{
    // Level 1 gives 2.5 and level 0 gives 12.5. The knob is 3 high, so it stays within the track
    // from 2.5 to 15.5.
    if (fader.kind == Fader::Kind::level || fader.kind == Fader::Kind::call)
        return 12.5 - 10 * std::clamp(fader.value, 0.0, 1.0);
    return 12.5;
}

QRectF snapped(const QRectF& rect, qreal ratio)
{
    // Halves round the same way on both edges: at ratio 1 a track from 4.5 to 5.5 becomes 5 to 6.
    const auto toPixel = [ratio](qreal points) { return std::floor(points * ratio + 0.5); };
    const qreal left = toPixel(rect.left());
    const qreal top = toPixel(rect.top());
    // At ratio 1, a notch from 13.65 to 14.35 would round to 14 on both edges and vanish; the
    // minimum keeps one pixel.
    const qreal right = std::max(left + 1, toPixel(rect.right()));
    const qreal bottom = std::max(top + 1, toPixel(rect.bottom()));
    return { left / ratio, top / ratio, (right - left) / ratio, (bottom - top) / ratio };
}

// Members initialise in the header's order, and the description reads the accent and the faders,
// so it must stay declared after them.
Image::Image(std::vector<Fader> faders)
    : m_faders(std::move(faders))
    , m_accent(!m_faders.empty() && m_faders.front().kind == Fader::Kind::call)
    , m_description(description(m_accent, slashed(m_faders)))
{
}

QImage Image::render(qreal ratio, bool dark) const
{
    const QSize pixels(qRound(kSize.width() * ratio), qRound(kSize.height() * ratio));
    QImage pixmap(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that paint can keep to points at any ratio.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, dark);
    return pixmap;
}

void Image::paint(QPainter& painter, bool dark) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // a template takes the tray's foreground; the call's colour image keeps black or white beside its orange
    const QColor base = dark ? QColor(Qt::white) : QColor(Qt::black);
    const auto colourOf = [&](std::size_t i) { return m_accent && i == 0 ? orange() : base; };
    // tracks, knobs and notches lie on the pixel grid of the ratio drawn at; the slash runs across it
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1;

    for (std::size_t i = 0; i < 3; ++i) {
        const double x = 5 + 6 * static_cast<double>(i);
        const QRectF track = snapped(QRectF(x - 0.5, 2.5, 1, 13), ratio);
        painter.setPen(QPen(colourOf(i), track.width(), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(track.center().x(), 2.5), QPointF(track.center().x(), 15.5));
    }
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < m_faders.size(); ++i) {
        const double y = knobY(m_faders[i]);
        const double left = 2.5 + 6 * static_cast<double>(i);
        QPainterPath knob;
        knob.addRoundedRect(snapped(QRectF(left, y, 5, 3), ratio), 0.4, 0.4);
        painter.fillPath(knob, colourOf(i));
        // Clear erases to transparency, so the tray shows through the notch and the black has no
        // effect.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(snapped(QRectF(left + 1, y + 1.15, 3, 0.7), ratio), Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const int count = slashed(m_faders);
    // Entry 0 has no slash, and the bound keeps a longer fader list from indexing past the table.
    if (count > 0 && count < static_cast<int>(kSlashes.size()) && kSlashes[static_cast<std::size_t>(count)]) {
        const Slash& slash = *kSlashes[static_cast<std::size_t>(count)];
        // Erasing 3.2 wide before drawing 1.4 leaves a clear gap of 0.9 on each side of the slash.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(QPen(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(slash.from, slash.to);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(base, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(slash.from, slash.to);
    }
    painter.restore();
}

Image image(const std::vector<Fader>& faders)
{
    return Image(faders);
}

} // namespace MenuBarIcon
