/*
 * Shows one channel as a column of fixed size: caption, picture and readout are painted here,
 * while meter, fader and key are child widgets. `setChannel` turns the channel into `StripInputs`,
 * swaps them into `m_in`, lets `apply` hand them to the children and then marks only the painted
 * parts that differ from the old inputs. Edits run the other way: the signals of fader and key go
 * to the Mixer under the ids in `m_channel`, and `m_in` stays as it is until the next
 * `setChannel`.
 */
#include "UI/Bay/ChannelStrip.h"

#include "Model/Mixer.h"
#include "UI/Bay/LevelMeter.h"
#include "UI/Bay/VFader.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace {

constexpr qreal kReadoutSize = 10;
constexpr qreal kMutedOpacity = 0.45;

// A caption row is as high as its point size: captions are capitals, which need no room for
// descenders, and so the strip fits the bay's 252 points under the caption row.
int lineHeight(qreal size)
{
    return static_cast<int>(std::lround(size));
}

// Assistive technology is told of every name set, so only of changed ones.
void setName(QWidget& widget, const QString& name)
{
    if (widget.accessibleName() != name)
        widget.setAccessibleName(name);
}

// Joins one lambda per alternative into a single visitor for `std::visit`. An alternative of
// `Channel::Kind` that no lambda accepts is a compile error, which is why the calls below spell
// out an empty case for `Fold`.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

ChannelStrip::ChannelStrip(Mixer& mixer, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_meter(new LevelMeter(mixer.meters(), this))
    , m_fader(new VFader(this))
    , m_key(new KeyButton(this))
{
    m_fader->setFixedHeight(faderHeight);
    m_key->setFixedSize(keyWidth, keyHeight + static_cast<int>(KeyStyle::ledge));
    // The label reads `m_in` at the time it is painted, so a mute change needs a repaint of the
    // key but no new label.
    m_key->setLabel([this](QPainter& painter, const QRectF& face, const Palette& p) {
        Engraved { "m", captionSize, m_in.setting.muted ? QColor(Qt::white) : p.label, QFont::Normal }.paint(
            painter, face, Qt::AlignCenter);
    });
    connect(m_fader, &VFader::valueEdited, this, &ChannelStrip::setVolume);
    connect(m_key, &QAbstractButton::clicked, this, &ChannelStrip::toggleMute);

    // Each position builds on the one above: the meter starts at 9 + 7 + 22 + 7 = 45. The meter's
    // width is known here because its constructor fixes its size, and the key's place reads
    // `m_fader->y()`, so the fader has to be moved first.
    const int top = captionHeight() + spacing + pictureRow + spacing;
    m_meter->move((columnWidth - m_meter->width()) / 2, top);
    m_fader->move((columnWidth - VFader::totalWidth) / 2, top + LevelMeter::segmentHeight + spacing);
    const int keyTop = m_fader->y() + faderHeight + spacing + readoutHeight() + spacing;
    m_key->move((columnWidth - keyWidth) / 2, keyTop);
    setFixedSize(columnWidth, keyTop + m_key->height());
    apply();
}

void ChannelStrip::setChannel(const Channel& channel)
{
    const bool allowBoost = m_mixer.allowBoost();
    // the bay hands every strip its channel on each change of any row: an unchanged one has nothing to show
    if (m_channel && *m_channel == channel && m_allowBoost == allowBoost)
        return;
    // Stored before the inputs are compared: a channel that looks the same may still differ in
    // other data, and the edits below take their ids from here.
    m_channel = channel;
    m_allowBoost = allowBoost;
    std::optional<StripInputs> in = StripInputs::of(channel, allowBoost);
    if (!in || *in == m_in)
        return;
    // Compared with the old `m_in`, so this has to come before the exchange. The pixmap is asked
    // for at twice the point size and scaled into `pictureRect` when painted; a null icon leaves
    // it null, and `paint` fills a plain square instead.
    if (in->iconID != m_in.iconID || in->iconSize != m_in.iconSize) {
        const QIcon icon = m_mixer.icon(in->iconID);
        m_picture = icon.isNull() ? QPixmap() : icon.pixmap(in->iconSize * 2);
    }
    const StripInputs old = std::exchange(m_in, std::move(*in));
    apply();
    repaintChanged(old);
}

QRectF ChannelStrip::captionRect() const
{
    return { 0, 0, columnWidth, static_cast<qreal>(captionHeight()) };
}

QRectF ChannelStrip::pictureRect() const
{
    return pictureRect(m_in.iconSize);
}

// Centres the picture in its row: size 16 gives x = (56 - 16) / 2 = 20 and y = 16 + (22 - 16) / 2
// = 19. The size is a parameter so that `repaintChanged` can also find the area of the previous
// picture.
QRectF ChannelStrip::pictureRect(int iconSize) const
{
    const qreal rowTop = captionHeight() + spacing;
    const qreal side = iconSize;
    return { (columnWidth - side) / 2, rowTop + (pictureRow - side) / 2, side, side };
}

QRectF ChannelStrip::readoutRect() const
{
    return { 0, static_cast<qreal>(m_fader->y() + faderHeight + spacing), columnWidth,
        static_cast<qreal>(readoutHeight()) };
}

void ChannelStrip::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    paint(painter, Palette::forScheme(colorScheme(*this)), event->rect());
}

void ChannelStrip::apply()
{
    m_meter->setID(m_in.meterID);
    m_meter->setLive(m_in.live());
    m_meter->setLit(m_in.meterColor());
    setName(*m_meter, m_in.meterWord());

    m_fader->setScaleMax(m_in.max);
    m_fader->setShownValue(m_in.setting.volume);
    m_fader->setAccent(m_in.inCall() || m_in.lowered());
    m_fader->setLabel(m_in.label + QStringLiteral(" volume"));
    m_fader->setEnabled(m_in.enabled);

    m_key->setFill(m_in.setting.muted ? std::optional(Palette::orange()) : std::nullopt);
    // The name tells what a click will do, not the present state, so it changes with every mute.
    setName(*m_key, (m_in.setting.muted ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + m_in.label);
    m_key->setEnabled(m_in.enabled);

    if (toolTip() != m_in.help)
        setToolTip(m_in.help);
    setName(*this, m_in.label);
    // the whole column dims while muted; the effect costs a pass of its own, so only then
    if (m_in.setting.muted && !m_dim) {
        m_dim = new QGraphicsOpacityEffect(this);
        m_dim->setOpacity(kMutedOpacity);
        setGraphicsEffect(m_dim);
    } else if (!m_in.setting.muted && m_dim) {
        // Qt deletes the installed effect when it is replaced, also by null. `m_dim` has to be
        // cleared with it, or the next mute would take the deleted effect for a live one and not
        // dim.
        setGraphicsEffect(nullptr);
        m_dim = nullptr;
    }
}

// Expects the new inputs in `m_in` already. It covers only what the strip paints itself, as the
// children get their new values in `apply`.
void ChannelStrip::repaintChanged(const StripInputs& old)
{
    // muting dims the whole column and turns the key's label white
    if (old.setting.muted != m_in.setting.muted) {
        update();
        return;
    }
    if (old.name != m_in.name || old.inCall() != m_in.inCall())
        update(textArea(captionRect()));
    // Both areas count: going from size 22 to 16, the new rectangle alone would leave a rim of the
    // old picture.
    if (old.iconID != m_in.iconID || old.iconSize != m_in.iconSize)
        update(pictureRect(old.iconSize).united(pictureRect()).toAlignedRect());
    if (old.readout() != m_in.readout() || old.lowered() != m_in.lowered() || old.boosted() != m_in.boosted())
        update(textArea(readoutRect()));
}

// For the caption, the row from 0 to 9 grows to -7 to 16 and is cut to 0 to 16. `repaintChanged`
// and `paint` must use the same area, or a text could be marked for repainting and then skipped.
QRect ChannelStrip::textArea(const QRectF& row) const
{
    // a caption's line is taller than its row, which is only as high as its point size: take the spacing too
    return row.toAlignedRect().adjusted(0, -spacing, 0, spacing).intersected(rect());
}

// The kind of channel picks the Mixer call; a window is addressed by its application's id and its
// own. Before the first `setChannel` there is no target and the edit is dropped.
void ChannelStrip::setVolume(double volume)
{
    if (!m_channel)
        return;
    std::visit(
        Overloaded {
            [&](const Channel::App& app) { m_mixer.setVolume(app.row.id, volume); },
            [&](const Channel::Tab& tab) { m_mixer.setTabVolume(tab.tab.id, volume); },
            [&](const Channel::Window& window) { m_mixer.setWindowVolume(window.appID, window.window.id, volume); },
            [](const Channel::Fold&) {},
        },
        m_channel->kind);
}

void ChannelStrip::toggleMute()
{
    if (!m_channel)
        return;
    std::visit(Overloaded {
                   [&](const Channel::App& app) { m_mixer.toggleMute(app.row.id); },
                   [&](const Channel::Tab& tab) { m_mixer.toggleTabMute(tab.tab.id); },
                   [&](const Channel::Window& window) { m_mixer.toggleWindowMute(window.appID, window.window.id); },
                   [](const Channel::Fold&) {},
               },
        m_channel->kind);
}

void ChannelStrip::paint(QPainter& painter, const Palette& p, const QRect& dirty) const
{
    // laying out a caption costs more than the rest of the strip: only the parts to be repainted
    if (dirty.intersects(textArea(captionRect())))
        Engraved { m_in.name, captionSize, m_in.inCall() ? Palette::orange() : p.label, QFont::Normal }.paint(
            painter, captionRect(), Qt::AlignCenter);
    // The plain square is filled without a test of `dirty`, as the painter is clipped to the
    // repainted region anyway.
    if (m_picture.isNull())
        painter.fillRect(pictureRect(), p.key);
    else if (dirty.intersects(pictureRect().toAlignedRect()))
        painter.drawPixmap(pictureRect(), m_picture, m_picture.rect());
    if (dirty.intersects(textArea(readoutRect())))
        Engraved { m_in.readout(), kReadoutSize, m_in.lowered() ? Palette::orange() : p.ink,
            m_in.boosted() ? QFont::Bold : QFont::Medium }
            .paint(painter, readoutRect(), Qt::AlignCenter);
}

int ChannelStrip::captionHeight() const
{
    return lineHeight(captionSize);
}

int ChannelStrip::readoutHeight() const
{
    return lineHeight(kReadoutSize);
}
