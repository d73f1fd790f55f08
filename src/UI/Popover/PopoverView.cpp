#include "UI/Popover/PopoverView.h"

#include "Model/Mixer.h"
#include "UI/Popover/FirstRunPanel.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Popover/PopoverFooter.h"
#include "UI/Popover/StatusScreen.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const kPrivacyPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";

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
    static QFont font()
    {
        QFont name = Engraved::font(11, QFont::Bold);
        name.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
        return name;
    }
};

} // namespace

PopoverView::PopoverView(Mixer& mixer, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_channels(new EngravedLabel(Engraved { "6 ch mixer", 9, {}, QFont::Normal }, this))
    , m_face(new QWidget(this))
{
    QFont body = font();
    body.setPixelSize(12);
    setFont(body);
    setFixedWidth(viewWidth);

    m_firstRun = new FirstRunPanel([this] { m_mixer.requestPermission(); },
        [] {
            // nothing to tell the user when no settings pane opens
            QDesktopServices::openUrl(QUrl(kPrivacyPane));
        },
        [this] {
            m_state.setupDismissed = true;
            refresh();
        },
        this);
    m_screen = new StatusScreen(m_mixer, m_state, m_face);
    m_modeKeys = new ModeKeys(m_mixer, m_state, m_face);
    m_footer = new PopoverFooter(m_mixer, m_face);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new ProductName(this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_channels, 0, Qt::AlignVCenter);

    auto* face = new QVBoxLayout(m_face);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(10);
    face->addWidget(m_screen);
    face->addWidget(m_modeKeys);
    face->addWidget(new Seam(m_face));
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
    for (const auto signal : { &Mixer::permissionChanged, &Mixer::rowsChanged })
        connect(&m_mixer, signal, this, &PopoverView::refresh);
    refresh();
}

bool PopoverView::showsFirstRunPanel() const
{
    return m_mixer.permission() != AudioPermission::Status::granted && !m_state.setupDismissed;
}

void PopoverView::refresh()
{
    const bool firstRun = showsFirstRunPanel();
    m_firstRun->setVisible(firstRun);
    m_face->setVisible(!firstRun);
    m_channels->setColor(Palette::forScheme(colorScheme(*this)).label);
    fitHeight();
}

QSize PopoverView::sizeHint() const
{
    QLayout* frame = layout();
    const int height = frame->hasHeightForWidth() ? frame->heightForWidth(viewWidth) : frame->sizeHint().height();
    return { viewWidth, height };
}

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
    if (event->type() == QEvent::PaletteChange)
        m_channels->setColor(Palette::forScheme(colorScheme(*this)).label);
    QWidget::changeEvent(event);
}

void PopoverView::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    QLinearGradient body(0, 0, 0, height());
    body.setColorAt(0, p.bodyTop);
    body.setColorAt(1, p.bodyBottom);
    painter.fillRect(rect(), body);
}
