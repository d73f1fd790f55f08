#pragma once

#include "UI/Bay/Channels.h"
#include "UI/Bay/StripInputs.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

class KeyButton;
class LevelMeter;
class Mixer;
class QGraphicsOpacityEffect;
class VFader;
struct Palette;

// The column of one application, browser tab or browser window: caption, picture, level meter,
// fader, readout and mute key. It shows the channel it was last given; every change the user makes
// goes straight to the Mixer, whose new rows come back through the bay.
class ChannelStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnWidth = 56;
    static constexpr int spacing = 7;
    static constexpr int pictureRow = 22;
    static constexpr int faderHeight = 132;
    static constexpr int keyWidth = 30;
    static constexpr int keyHeight = 20;
    static constexpr qreal captionSize = 9;

    ChannelStrip(Mixer& mixer, QWidget* parent = nullptr);

    // Shows an application, tab or window channel.
    void setChannel(const Channel& channel);
    const StripInputs& inputs() const { return m_in; }

    VFader& fader() const { return *m_fader; }
    KeyButton& muteKey() const { return *m_key; }
    LevelMeter& meter() const { return *m_meter; }

    // The strip's parts from the top.
    QRectF captionRect() const;
    QRectF pictureRect() const;
    QRectF readoutRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void repaintChanged(const StripInputs& old);
    void setVolume(double volume);
    void toggleMute();
    void paint(QPainter& painter, const Palette& p, const QRect& dirty) const;
    QRectF pictureRect(int iconSize) const;
    QRect textArea(const QRectF& row) const;
    int captionHeight() const;
    int readoutHeight() const;

    Mixer& m_mixer;
    // The channel and boost permission the inputs were made from.
    std::optional<Channel> m_channel;
    bool m_allowBoost = false;
    StripInputs m_in;
    QPixmap m_picture;
    LevelMeter* m_meter;
    VFader* m_fader;
    KeyButton* m_key;
    QGraphicsOpacityEffect* m_dim = nullptr;
};
