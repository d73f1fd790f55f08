#include "UI/Bay/ChannelBay.h"

#include "Model/Mixer.h"
#include "UI/Bay/BayCaptions.h"
#include "UI/Bay/ChannelStrip.h"
#include "UI/Bay/EdgeFade.h"
#include "UI/Bay/FoldColumn.h"
#include "UI/Bay/ScrollSpot.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kInnerWidth = ChannelBay::visibleColumns * ChannelBay::columnStep - ChannelBay::columnSpacing;
constexpr qreal kEmptyCaptionSize = 10;
constexpr int kEmptyTextPixels = 11;
constexpr int kEmptySpacing = 8;
constexpr int kWheelNotch = 120;

// The column of the id from the last build when it is of the kind wanted; anything else stays behind
// to be deleted.
template <class Column> Column* take(std::map<std::string, QWidget*>& old, const std::string& id)
{
    const auto found = old.find(id);
    if (found == old.end())
        return nullptr;
    auto* column = qobject_cast<Column*>(found->second);
    if (column)
        old.erase(found);
    return column;
}

} // namespace

ChannelBay::ChannelBay(Mixer& mixer, ScrollSpot& spot, std::set<std::string>& expanded, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_spot(spot)
    , m_expanded(expanded)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_captions(new BayCaptions(m_content))
    , m_fade(new EdgeFade(this))
    , m_animation(new QPropertyAnimation(this))
{
    setFixedHeight(bayHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);

    m_animation->setTargetObject(m_scroll->horizontalScrollBar());
    m_animation->setPropertyName("value");
    m_animation->setDuration(scrollDuration);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);

    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ChannelBay::scrolled);
    connect(&m_spot, &ScrollSpot::leadingIDChanged, this, &ChannelBay::follow);
    connect(&m_mixer, &Mixer::rowsChanged, this, &ChannelBay::refresh);
    connect(&m_mixer, &Mixer::allowBoostChanged, this, &ChannelBay::refresh);
    refresh();
}

void ChannelBay::resizeEvent(QResizeEvent*)
{
    m_fade->setGeometry(rect());
    m_fade->raise();
}

void ChannelBay::refresh()
{
    const bool wasEmpty = m_channels.empty();
    QScrollBar& bar = *m_scroll->horizontalScrollBar();
    const bool atStart = bar.value() == 0 && m_animation->state() != QAbstractAnimation::Running;
    m_channels = Channels::build(m_mixer.rows(), m_expanded);
    std::map<std::string, QWidget*> old = std::move(m_columns);
    m_columns.clear();
    int tallest = 0;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        QWidget* column = columnFor(m_channels[i], old);
        column->move(static_cast<int>(i) * columnStep, stripTop);
        tallest = std::max(tallest, column->height());
        m_columns.emplace(m_channels[i].id, column);
    }
    for (auto& [id, column] : old) {
        // a column may be the sender of the change that removed it: let it return first
        column->hide();
        column->deleteLater();
    }
    const int count = static_cast<int>(m_channels.size());
    m_captions->setSegments(Channels::segments(m_channels));
    m_captions->setFixedSize(std::max(0, count * columnStep - columnSpacing), BayCaptions::rowHeight);
    m_content->setFixedSize(std::max(0, count * columnStep - columnSpacing), stripTop + tallest);

    m_fade->setVisible(fades());
    m_scroll->setVisible(count > 0);

    if (atStart) {
        // a bay at its start stays there whatever re-sorts under it; the spot names what now leads
        if (m_spot.leadingID() && !m_channels.empty())
            m_spot.setLeadingID(m_channels.front().id);
    } else if (m_animation->state() != QAbstractAnimation::Running) {
        // the channel the user scrolled to stays at the leading edge when others come or go before it
        const auto leading
            = std::ranges::find_if(m_channels, [&](const Channel& c) { return c.id == m_spot.leadingID(); });
        if (leading != m_channels.end())
            showAt(static_cast<int>(leading - m_channels.begin()), false);
    }
    // the bay itself paints only the empty text; repainting it would repaint every column over it
    if (wasEmpty != m_channels.empty())
        update();
}

QWidget* ChannelBay::column(const std::string& id) const
{
    const auto found = m_columns.find(id);
    return found == m_columns.end() ? nullptr : found->second;
}

int ChannelBay::leadingIndex(int offset, int count)
{
    // the first column whose right edge is past the offset
    const int index
        = offset < columnStep - columnSpacing ? 0 : (offset - (columnStep - columnSpacing)) / columnStep + 1;
    return std::clamp(index, 0, std::max(0, count - 1));
}

int ChannelBay::sidewaysScroll(QPoint angleDelta, QPoint pixelDelta, int& remainder)
{
    // a touchpad tells the distance itself
    if (pixelDelta.y() != 0)
        return -pixelDelta.y();
    const int turned = -angleDelta.y() * columnStep + remainder;
    remainder = turned % kWheelNotch;
    return turned / kWheelNotch;
}

bool ChannelBay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_scroll->viewport() || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint angle = wheel->angleDelta();
    // a horizontal wheel scrolls the bay as it is
    if (std::abs(angle.y()) <= std::abs(angle.x()))
        return false;
    // the bay has nothing to scroll upright: a vertical wheel, Shift or Alt held or not, scrolls it
    // sideways, as desktops do for horizontal strips
    m_animation->stop();
    QScrollBar& bar = *m_scroll->horizontalScrollBar();
    bar.setValue(bar.value() + sidewaysScroll(angle, wheel->pixelDelta(), m_wheelRemainder));
    wheel->accept();
    return true;
}

QSize ChannelBay::sizeHint() const
{
    return { kInnerWidth, bayHeight };
}

void ChannelBay::paintEvent(QPaintEvent*)
{
    if (!m_channels.empty())
        return;
    const Palette& p = Palette::forScheme(colorScheme(*this));
    const Engraved caption { "nothing playing", kEmptyCaptionSize, p.label, QFont::Normal };
    QFont font;
    font.setPixelSize(kEmptyTextPixels);
    const QString text = QStringLiteral("Apps show up here when they play sound.");
    const qreal captionHeight = std::ceil(caption.naturalSize().height());
    const qreal textHeight = QFontMetricsF(font).height();
    const qreal top = (bayHeight - captionHeight - kEmptySpacing - textHeight) / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    caption.paint(painter, QRectF(0, top, width(), captionHeight), Qt::AlignCenter);
    painter.setFont(font);
    painter.setPen(p.label);
    painter.drawText(QRectF(0, top + captionHeight + kEmptySpacing, width(), textHeight), Qt::AlignCenter, text);
}

QWidget* ChannelBay::columnFor(const Channel& channel, std::map<std::string, QWidget*>& old)
{
    if (const auto* fold = std::get_if<Channel::Fold>(&channel.kind)) {
        auto* column = take<FoldColumn>(old, channel.id);
        if (!column) {
            column = new FoldColumn(m_content);
            connect(column, &FoldColumn::expand, this, [this](const std::string& key) {
                m_expanded.insert(key);
                emit expandedChanged();
                refresh();
            });
            column->show();
        }
        column->setFold(fold->appID, fold->count);
        return column;
    }
    auto* strip = take<ChannelStrip>(old, channel.id);
    if (!strip) {
        strip = new ChannelStrip(m_mixer, m_content);
        strip->show();
    }
    strip->setChannel(channel);
    return strip;
}

void ChannelBay::scrolled(int offset)
{
    // while the bay glides to a channel asked for, the spot already names where it is going
    if (m_channels.empty() || m_animation->state() == QAbstractAnimation::Running)
        return;
    m_spot.setLeadingID(
        m_channels[static_cast<std::size_t>(leadingIndex(offset, static_cast<int>(m_channels.size())))].id);
}

void ChannelBay::follow()
{
    const auto found = std::ranges::find_if(m_channels, [&](const Channel& c) { return c.id == m_spot.leadingID(); });
    if (found == m_channels.end())
        return;
    showAt(static_cast<int>(found - m_channels.begin()), true);
}

void ChannelBay::showAt(int index, bool animated)
{
    QScrollBar& bar = *m_scroll->horizontalScrollBar();
    // the spot written by this bay's own scrolling names the channel already at the edge
    if (leadingIndex(bar.value(), static_cast<int>(m_channels.size())) == index)
        return;
    const int target = std::min(index * columnStep, bar.maximum());
    if (!animated) {
        bar.setValue(target);
        return;
    }
    m_animation->stop();
    m_animation->setStartValue(bar.value());
    m_animation->setEndValue(target);
    m_animation->start();
}
