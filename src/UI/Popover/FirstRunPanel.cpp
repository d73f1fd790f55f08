/*
 * Builds the panel from ordinary labels and keys in one column and paints by hand what is only
 * picture: the mini screen, the rule over the note and its LED. The constructor reserves room for
 * these with a spacer and empty widgets, and paintEvent reads their laid-out geometry back, so the
 * painting follows the layout. miniScreenHeight and the offsets in paintMiniScreen describe the
 * same picture and must change together. The labels store their colours, so applyPalette sets them
 * at construction and after a palette change, while paintEvent looks the palette up each time.
 */
#include "UI/Popover/FirstRunPanel.h"

#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/ScaledLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

struct MiniFader {
    const char* name;
    // Distance from the top of the track to the top of the cap: 4 is almost fully up, 50 is low.
    // The cap is 10 high on a 70-point track, so 60 is the largest value that keeps it on the
    // track.
    qreal capOffset;
    bool lit;
};
constexpr std::array<MiniFader, 3> kMiniFaders { { { "call", 4, true }, { "music", 46, false },
    { "video", 50, false } } };

const QColor kTrack(42, 42, 44);
const QColor kCap(242, 242, 239);
const QColor kAllowFill(17, 17, 18);
const QColor kAllowText(237, 237, 237);

constexpr int kPad = 14;
constexpr int kBlockSpacing = 16;
constexpr int kFaderHeight = 70;
constexpr int kColumnWidth = 44;

int miniCaptionHeight()
{
    // Rounded up because the height goes into the spacer's whole-number size.
    return static_cast<int>(std::ceil(Engraved { "M", 9, {}, QFont::Normal }.naturalSize().height()));
}

int miniScreenHeight()
{
    // From top to bottom: margin, track, a gap of 6, caption, margin. A caption 11 high gives 14 +
    // 70 + 6 + 11 + 14 = 115.
    return kPad + kFaderHeight + 6 + miniCaptionHeight() + kPad;
}

QFont sized(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The mini screen's picture; the same in both looks.
void paintMiniScreen(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath screen;
    screen.addRoundedRect(rect, 2, 2);
    painter.fillPath(screen, Palette::screen());

    // The picture is placed upwards from this line, so the tracks start kPad below the top only
    // while rect has the height that miniScreenHeight gives.
    const qreal bottom = rect.bottom() - kPad;
    const int captionHeight = miniCaptionHeight();
    qreal x = rect.left() + kPad;
    for (const MiniFader& fader : kMiniFaders) {
        // The 18-point cap is centred in its 44-point column: (44 - 18) / 2 leaves 13 points on
        // each side.
        const QRectF area(x + (kColumnWidth - 18) / 2.0, bottom - captionHeight - 6 - kFaderHeight, 18, kFaderHeight);
        painter.fillRect(QRectF(area.center().x() - 2, area.top(), 4, kFaderHeight), kTrack);
        const QRectF cap(area.left(), area.top() + fader.capOffset, 18, 10);
        QPainterPath capShape;
        capShape.addRoundedRect(cap, 1, 1);
        painter.fillPath(capShape, fader.lit ? Palette::orange() : kCap);
        painter.fillRect(
            QRectF(cap.center().x() - 6, cap.center().y() - 1, 12, 2), fader.lit ? Palette::orangeGroove() : kTrack);
        Engraved { fader.name, 9, fader.lit ? Palette::orange() : Palette::screenDim(), QFont::Normal }.paint(
            painter, QRectF(x, bottom - captionHeight, kColumnWidth, captionHeight), Qt::AlignCenter);
        x += kColumnWidth + 8;
    }

    const Engraved callOn { "call on", 10.5, Palette::screenText(), QFont::Normal };
    const Engraved others { "others 30%", 10.5, Palette::orange(), QFont::Normal };
    const qreal lineHeight = callOn.naturalSize().height();
    // After three steps of 44 + 8 points x stands at rect.left() + 170. The two lines start 8
    // points further right, end kPad before the right edge, and the lower one ends level with the
    // captions.
    const QRectF text(x + 8, bottom - 2 * lineHeight - 4, rect.right() - kPad - x - 8, 2 * lineHeight + 4);
    callOn.paint(painter, QRectF(text.left(), text.top(), text.width(), lineHeight));
    others.paint(painter, QRectF(text.left(), text.top() + lineHeight + 4, text.width(), lineHeight));
    painter.restore();
}

KeyButton* panelKey(const QString& title, const QFont& font, bool dark, QWidget* parent)
{
    auto* key = new KeyButton(parent);
    key->setText(title);
    key->setAccessibleName(title);
    if (dark)
        key->setFill(kAllowFill);
    // The label is drawn later, so the lambda holds its own copies of title and font. The palette
    // comes in with each painting, which lets an ordinary key follow the colour scheme while the
    // dark one keeps its fixed text colour.
    key->setLabel([title, font, dark](QPainter& painter, const QRectF& face, const Palette& p) {
        painter.setFont(font);
        painter.setPen(dark ? kAllowText : p.ink);
        painter.drawText(face, Qt::AlignCenter, title);
    });
    // Measured in the font that is drawn, with 14 points to spare on each side of the title.
    const int width = QFontMetrics(font).horizontalAdvance(title) + 28;
    key->setFixedSize(width, 28 + static_cast<int>(KeyStyle::ledge));
    return key;
}

QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

FirstRunPanel::FirstRunPanel(Action allow, Action openSettings, Action later, QWidget* parent)
    : QWidget(parent)
    // the picture is painted, so that assistive technology finds nothing there; a layout puts no
    // spacing after a spacer, so it holds the gap to the headline itself
    , m_screenSpace(new QSpacerItem(0, miniScreenHeight() + kBlockSpacing, QSizePolicy::Expanding, QSizePolicy::Fixed))
{
    const QFont base = sized(font(), 13, QFont::Normal);
    QFont headlineFont = sized(font(), 26, QFont::Medium);
    headlineFont.setFamily("serif");
    headlineFont.setStyleHint(QFont::Serif);

    m_headline = wrapped("Calls first.\nMusic after.", headlineFont, this);
    m_explanation
        = wrapped("When a call starts, Varnick turns other sound down. When it ends, it turns it back up.", base, this);
    m_note = new QWidget(this);
    m_led = new QWidget(m_note);
    // 5 empty points above a 6-point square lower the LED towards the middle of the title's line;
    // paintEvent skips the same 5.
    m_led->setFixedSize(6, 6 + 5);
    m_noteTitle = wrapped("One thing to allow", sized(font(), 13, QFont::DemiBold), m_note);
    // Linux has no settings page for it: the audio server's own rules allow or refuse sound
    m_noteText = new ScaledLabel("PipeWire, the audio server, allows or refuses sound. Nothing is recorded or saved.",
        ScaledFont::of(sized(font(), 13, QFont::Normal), 11.5), m_note);
    m_later = panelKey("Later", base, false, this);
    // a key that could open nothing is not made
    if (openSettings)
        m_openSettings = panelKey("Open Settings", base, false, this);
    m_allow = panelKey("Allow", sized(font(), 13, QFont::DemiBold), true, this);

    auto* words = new QVBoxLayout;
    words->setSpacing(8);
    words->addWidget(m_headline);
    words->addWidget(m_explanation);

    auto* noteText = new QVBoxLayout;
    noteText->setSpacing(3);
    noteText->addWidget(m_noteTitle);
    noteText->addWidget(m_noteText);
    auto* note = new QHBoxLayout(m_note);
    // the rule lies over the note's top edge, 12 points above its text
    note->setContentsMargins(0, 12, 0, 0);
    note->setSpacing(10);
    note->addWidget(m_led, 0, Qt::AlignTop);
    note->addLayout(noteText, 1);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(8);
    keys->addStretch(1);
    keys->addWidget(m_later);
    if (m_openSettings)
        keys->addWidget(m_openSettings);
    keys->addWidget(m_allow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockSpacing);
    // The layout owns the spacer from here on; m_screenSpace only looks at it.
    column->addItem(m_screenSpace);
    column->addLayout(words);
    column->addWidget(m_note);
    column->addLayout(keys);

    // The lambdas drop the signal's checked argument. later and allow are called without a test,
    // so the caller must give both: an empty std::function throws when called.
    connect(m_later, &QAbstractButton::clicked, this, [later] { later(); });
    if (m_openSettings)
        connect(m_openSettings, &QAbstractButton::clicked, this, [openSettings] { openSettings(); });
    connect(m_allow, &QAbstractButton::clicked, this, [allow] { allow(); });
    applyPalette();
}

QRect FirstRunPanel::miniScreenRect() const
{
    // Takes the gap to the headline off the spacer again, which leaves the picture alone. The
    // result is meaningful only once the layout has run.
    return m_screenSpace->geometry().adjusted(0, 0, 0, -kBlockSpacing);
}

void FirstRunPanel::applyPalette()
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    const auto colour = [](QLabel* label, QColor c) {
        // Starts from the label's own palette so that its other colour roles stay as they are.
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, c);
        label->setPalette(colours);
    };
    colour(m_headline, p.ink);
    QColor body = p.ink;
    body.setAlphaF(0.85f);
    colour(m_explanation, body);
    colour(m_noteTitle, p.ink);
    m_noteText->setColor(p.label);
}

void FirstRunPanel::changeEvent(QEvent* event)
{
    // applyPalette sets palettes on the children only, so it does not raise another PaletteChange
    // on the panel itself.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    QWidget::changeEvent(event);
}

void FirstRunPanel::paintEvent(QPaintEvent*)
{
    const Palette& p = Palette::forScheme(colorScheme(*this));
    QPainter painter(this);
    paintMiniScreen(painter, miniScreenRect());
    const QRect note = m_note->geometry();
    painter.fillRect(QRect(note.left(), note.top(), note.width(), 1), p.seam);
    // The layout places m_led in m_note's coordinates; adding the note's origin turns them into
    // the panel's, in which the painter works.
    const QRect led = m_led->geometry().translated(note.topLeft());
    painter.fillRect(QRect(led.left(), led.top() + 5, 6, 6), Palette::orange());
}
