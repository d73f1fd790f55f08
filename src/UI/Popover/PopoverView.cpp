/*
 * Builds the popover's widget tree and keeps its header, panel choice and height in step with the
 * mixer. The screen, mode keys and bay are given the mixer and parts of one m_state, which
 * refresh() reads again to build the channel list. A change of rows or permission, a fold toggled
 * in the bay or a dismissed first-run panel leads to refresh(), which picks panel or face, then
 * channel label or overview strip, and ends in fitHeight(). Layout requests reach fitHeight()
 * through event() too, so content that changes without refresh() still resizes the popover.
 */
#include "UI/Popover/PopoverView.h"

#include "Model/Mixer.h"
#include "UI/Bay/ChannelBay.h"
#include "UI/Popover/FirstRunPanel.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Popover/PopoverFooter.h"
#include "UI/Popover/StatusScreen.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

namespace {

// The rule between the sections of the face.
class Seam : public QWidget {
public:
    explicit Seam(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::forScheme(colorScheme(*this)).seam);
    }
};

// The product name: an engraved caption tracked wider than the others.
class ProductName : public QWidget {
public:
    explicit ProductName(QWidget* parent)
        : QWidget(parent)
    {
        setAccessibleName("Varnick");
        // Measured with the font that paintEvent draws with, and rounded up so that a fractional
        // width doesn't cut the last letter.
        const QSizeF natural = QFontMetricsF(font()).size(Qt::TextSingleLine, "VARNICK");
        setFixedSize(static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Palette::forScheme(colorScheme(*this)).ink);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, "VARNICK");
    }

private:
    // Hides QWidget::font(), so the 12 pixel body font set on the popover has no effect on the
    // name.
    static QFont font()
    {
        QFont name = Engraved::font(11, QFont::Bold).font;
        name.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
        return name;
    }
};

// Whether a channel is heard: its setting is not muted and it plays; a fold never is.
struct Sounding {
    bool operator()(const Channel::App& app) const { return app.row.playing && !app.row.setting.muted; }
    bool operator()(const Channel::Tab& tab) const { return tab.tab.audible && !tab.tab.setting.muted; }
    bool operator()(const Channel::Window& window) const
    {
        return window.window.playing && !window.window.setting.muted;
    }
    bool operator()(const Channel::Fold&) const { return false; }
};

// Whether a channel carries a tag, which picks the LED colour of a sounding channel. A fold has
// none.
struct Tagged {
    bool operator()(const Channel::App& app) const { return app.row.tag.has_value(); }
    bool operator()(const Channel::Tab& tab) const { return tab.tab.tag.has_value(); }
    bool operator()(const Channel::Window& window) const { return window.window.tag.has_value(); }
    bool operator()(const Channel::Fold&) const { return false; }
};

// The text that stands for a channel in the strip's entries. A tab without a title falls back to
// its host, and a fold with a count of 3 reads "3 more tabs".
struct SpokenName {
    QString operator()(const Channel::App& app) const { return QString::fromStdString(app.row.name); }
    QString operator()(const Channel::Tab& tab) const
    {
        return QString::fromStdString(tab.tab.title.empty() ? tab.tab.host : tab.tab.title);
    }
    QString operator()(const Channel::Window& window) const { return "window " + QString::number(window.window.index); }
    QString operator()(const Channel::Fold& fold) const { return QString::number(fold.count) + " more tabs"; }
};

} // namespace

// Visits each channel's kind with the function objects above. They have one overload per kind and
// no catch-all, so a new kind fails to compile until each of them handles it.
std::vector<OverviewStrip::Entry> PopoverView::overview(const std::vector<Channel>& channels)
{
    std::vector<OverviewStrip::Entry> entries;
    entries.reserve(channels.size());
    for (const Channel& channel : channels) {
        OverviewStrip::Entry entry;
        entry.id = channel.id;
        entry.live = std::visit(Sounding {}, channel.kind);
        // A silent channel keeps the entry's default LED; a sounding one is orange with a tag and
        // ink without.
        if (entry.live)
            entry.led = std::visit(Tagged {}, channel.kind) ? LedColor::orange : LedColor::ink;
        // Only application channels get a meter; tabs, windows and folds leave meterID at its
        // default.
        if (const auto* app = std::get_if<Channel::App>(&channel.kind))
            entry.meterID = app->row.id;
        entry.name = std::visit(SpokenName {}, channel.kind);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// m_face is created in the initialiser list because the body parents the screen, keys, bay and
// footer to it; hiding m_face then hides them together.
PopoverView::PopoverView(Mixer& mixer, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_channels(new EngravedLabel(Engraved { "6 ch mixer", 9, {}, QFont::Normal }, this))
    , m_overview(new OverviewStrip(m_scroll, mixer.meters(), this))
    , m_face(new QWidget(this))
{
    QFont body = font();
    body.setPixelSize(12);
    setFont(body);
    setFixedWidth(viewWidth);

    // the audio server's permission has no settings page that a key could open
    m_firstRun = new FirstRunPanel([this] { m_mixer.requestPermission(); }, nullptr,
        [this] {
            m_state.setupDismissed = true;
            refresh();
        },
        this);
    // StatusScreen keeps a reference to m_state, not a copy, so a rename text stored there is
    // shared with whatever else reads m_state.
    m_screen = new StatusScreen(m_mixer, m_state, m_face);
    m_modeKeys = new ModeKeys(m_mixer, m_state, m_face);
    m_bay = new ChannelBay(m_mixer, m_scroll, m_state.expanded, m_face);
    m_footer = new PopoverFooter(m_mixer, m_face);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new ProductName(this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_channels, 0, Qt::AlignVCenter);
    header->addWidget(m_overview, 0, Qt::AlignVCenter);

    auto* face = new QVBoxLayout(m_face);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(10);
    face->addWidget(m_screen);
    face->addWidget(m_modeKeys);
    face->addWidget(new Seam(m_face));
    face->addWidget(m_bay);
    face->addWidget(new Seam(m_face));
    face->addWidget(m_footer);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(sidePadding, 12, sidePadding, 10);
    frame->setSpacing(10);
    frame->addLayout(header);
    frame->addWidget(m_firstRun);
    frame->addWidget(m_face);

    connect(m_modeKeys, &ModeKeys::nameFocusRequested, m_screen, &StatusScreen::focusName);
    connect(m_footer, &PopoverFooter::settingsRequested, this, &PopoverView::settingsRequested);
    // a fold opened in the bay adds channels, which the header counts
    connect(m_bay, &ChannelBay::expandedChanged, this, &PopoverView::refresh);
    // Permission decides between panel and face; rows decide the channel count and the strip's
    // entries.
    for (const auto signal : { &Mixer::permissionChanged, &Mixer::rowsChanged })
        connect(&m_mixer, signal, this, &PopoverView::refresh);
    refresh();
}

// A granted permission hides the panel whatever the user did. Without it, "Later" hides the panel
// for as long as this m_state lives, since the flag isn't set back here.
bool PopoverView::showsFirstRunPanel() const
{
    return m_mixer.permission() != AudioPermission::Status::granted && !m_state.setupDismissed;
}

void PopoverView::refresh()
{
    const bool firstRun = showsFirstRunPanel();
    m_firstRun->setVisible(firstRun);
    m_face->setVisible(!firstRun);
    // Folded tabs count as the channels that Channels::build makes of them, so opening a fold can
    // tip the header over: 6 channels show the label, 7 show the strip.
    const std::vector<Channel> channels = Channels::build(m_mixer.rows(), m_state.expanded);
    const bool many = channels.size() >= overviewFrom;
    m_channels->setVisible(!many);
    m_channels->setColor(Palette::forScheme(colorScheme(*this)).label);
    m_overview->setVisible(many);
    if (many)
        m_overview->setEntries(overview(channels));
    // Layout requests arrive later through the event queue, so the height is also fitted here at
    // once.
    fitHeight();
}

// Asks the layout for its height at viewWidth, not at the current width, so the result doesn't
// depend on the size the widget happens to have.
QSize PopoverView::sizeHint() const
{
    QLayout* frame = layout();
    const int height = frame->hasHeightForWidth() ? frame->heightForWidth(viewWidth) : frame->sizeHint().height();
    return { viewWidth, height };
}

// Checks the minimum as well as the height: a plain resize can give the right height without
// pinning it, and then setFixedHeight is still needed.
void PopoverView::fitHeight()
{
    const int height = sizeHint().height();
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

bool PopoverView::event(QEvent* event)
{
    // the height follows the content, so that the popover grows and shrinks with it
    if (event->type() == QEvent::LayoutRequest) {
        const bool handled = QWidget::event(event);
        fitHeight();
        return handled;
    }
    return QWidget::event(event);
}

void PopoverView::changeEvent(QEvent* event)
{
    // The label stores its colour, unlike the parts that look up the palette on each paint, so a
    // switch of look has to hand it the new one; refresh() wouldn't run for that.
    if (event->type() == QEvent::PaletteChange)
        m_channels->setColor(Palette::forScheme(colorScheme(*this)).label);
    QWidget::changeEvent(event);
}

void PopoverView::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    // The gradient spans the current height, so both end colours stay at the edges as the popover
    // grows.
    QLinearGradient body(0, 0, 0, height());
    body.setColorAt(0, p.bodyTop);
    body.setColorAt(1, p.bodyBottom);
    painter.fillRect(rect(), body);
}
