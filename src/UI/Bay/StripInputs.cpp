/*
 * Flattens an application, tab or window channel into one set of display values, from which the
 * readout, meter colour and meter word are derived. Each builder fills what its kind knows and
 * leaves the rest at the defaults, so only applications get a meter key or a scale above 1.
 */
#include "UI/Bay/StripInputs.h"

#include "UI/Theme/Percent.h"

namespace {

constexpr int kAppIconSize = 22;
constexpr int kSubIconSize = 16;

StripInputs app(const MixerRow& row, bool allowBoost)
{
    StripInputs in;
    // A single window does not count, but a single tab does. The label keeps the application's
    // real name even when the caption is "all".
    const bool hasColumns = !row.tabs.empty() || row.windows.size() > 1;
    in.name = hasColumns ? QStringLiteral("all") : QString::fromStdString(row.name);
    in.label = QString::fromStdString(row.name);
    in.iconID = row.id;
    in.iconSize = kAppIconSize;
    in.setting = row.setting;
    in.gain = row.gain;
    in.tag = row.tag;
    in.playing = row.playing;
    in.max = allowBoost ? 2 : 1;
    in.meterID = row.id;
    return in;
}

StripInputs tab(const std::string& appID, const TabRow& tab)
{
    StripInputs in;
    in.name = QString::fromStdString(Channels::shortName(tab.host, tab.title));
    in.label = QString::fromStdString(tab.title.empty() ? tab.host : tab.title);
    in.iconID = appID;
    in.iconSize = kSubIconSize;
    in.setting = tab.setting;
    in.gain = tab.gain;
    in.tag = tab.tag;
    in.playing = tab.audible;
    return in;
}

StripInputs window(const std::string& appID, const WindowRow& window)
{
    StripInputs in;
    const QString index = QString::number(window.index);
    const QString title = QString::fromStdString(window.title);
    in.name = QStringLiteral("win ") + index;
    in.label = QStringLiteral("Window ") + index + QStringLiteral(", ") + title;
    in.iconID = appID;
    in.iconSize = kSubIconSize;
    in.setting = window.setting;
    // The row's set volume serves as the gain, so the readout of a lowered window stays at that
    // volume.
    in.gain = window.setting.volume;
    in.tag = window.tag;
    in.playing = window.playing;
    in.enabled = window.controllable;
    in.help = title + QStringLiteral(" · ") + QString::number(window.tabCount) + QStringLiteral(" tabs");
    if (!window.controllable)
        in.help += QStringLiteral("\nLoad the Varnick browser extension to control each window.");
    return in;
}

} // namespace

std::optional<StripInputs> StripInputs::of(const Channel& channel, bool allowBoost)
{
    if (const auto* a = std::get_if<Channel::App>(&channel.kind))
        return app(a->row, allowBoost);
    if (const auto* t = std::get_if<Channel::Tab>(&channel.kind))
        return tab(t->appID, t->tab);
    if (const auto* w = std::get_if<Channel::Window>(&channel.kind))
        return window(w->appID, w->window);
    return std::nullopt;
}

QString StripInputs::readout() const
{
    // The order ranks the states: a window that is not controllable reads "ext" even when muted.
    if (!enabled)
        return QStringLiteral("ext");
    if (setting.muted)
        return QStringLiteral("off");
    // With volume 0.8 and gain 0.2, a lowered channel shows the 0.2.
    return percent(lowered() ? gain : setting.volume);
}

LedColor StripInputs::meterColor() const
{
    if (!live())
        return LedColor::off;
    // Either tag, meeting or ducked, gives orange.
    return tag ? LedColor::orange : LedColor::ink;
}

QString StripInputs::meterWord() const
{
    // A call outranks muting here, unlike in the readout. Lowered implies playing, so it must be
    // tested before playing or it would never be reached.
    if (inCall())
        return QStringLiteral("Call");
    if (setting.muted)
        return QStringLiteral("Muted");
    if (lowered())
        return QStringLiteral("Lowered");
    if (playing)
        return QStringLiteral("Playing");
    return QStringLiteral("Quiet");
}
