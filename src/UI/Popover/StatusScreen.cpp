/*
 * Turns the mixer's state into two lines of text, a set of keys and, while a mode is named, an
 * editable field. Signals from the mixer lead to refresh(), which works out everything afresh, so
 * the order in which they arrive doesn't matter. Input goes the other way: keys call the mixer
 * directly, while typed text goes to the mixer for a draft and to the shared PopoverState for a
 * rename. A draft has two stages, first the choice of a base and then the naming, and
 * draftStarted() tells them apart.
 */
#include "UI/Popover/StatusScreen.h"

#include "Model/Mixer.h"
#include "UI/Popover/DuckOn.h"
#include "UI/Popover/NameField.h"
#include "UI/Popover/PopoverState.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/Palette.h"
#include "UI/Theme/Percent.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kLineSize = 10.5;
const QColor kKeyFill(42, 42, 44);

// A key on the screen: dark in both looks, like the screen itself. Its face is `height` high; the
// ledge under it lies in the spacing, as a shadow would.
KeyButton* screenKey(const QString& title, qreal size, int height, QWidget* parent)
{
    auto* key = new KeyButton(parent);
    key->setCaption(title, size, QFont::Normal, Palette::screenText());
    key->setFill(kKeyFill);
    // The caption's width rounded up, plus 16 as side room, so each key is as wide as its text
    // needs.
    const int width
        = static_cast<int>(std::ceil(Engraved { title, size, {}, QFont::Normal }.naturalSize().width())) + 16;
    key->setFixedSize(width, height + static_cast<int>(KeyStyle::ledge));
    return key;
}

// An open draft has no base until "All unmute" or "All mute" is pressed. Only after that is there
// a name to edit and a draft to save.
bool draftStarted(const Mixer& mixer)
{
    return mixer.draft() && mixer.draft()->base.has_value();
}

} // namespace

StatusScreen::StatusScreen(Mixer& mixer, PopoverState& state, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_state(state)
    , m_line1(new EngravedLabel(Engraved { "", kLineSize, Palette::screenText(), QFont::Normal }, this))
    , m_name(new NameField(this))
    , m_line2(new EngravedLabel(Engraved { "", kLineSize, Palette::screenDim(), QFont::Normal }, this))
    , m_cancel(screenKey("Cancel", 9, 20, this))
    , m_allUnmute(screenKey("All unmute", 9, 20, this))
    , m_allMute(screenKey("All mute", 9, 20, this))
    , m_dontLower(screenKey("Don't lower", 9.5, 24, this))
{
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(m_line1);
    text->addWidget(m_name);
    text->addWidget(m_line2);

    auto* keys = new QVBoxLayout;
    // faces 4 points apart: the ledge of the upper key lies in the gap
    keys->setSpacing(4 - static_cast<int>(KeyStyle::ledge));
    keys->setContentsMargins(0, 0, 0, 0);
    for (KeyButton* key : { m_cancel, m_allUnmute, m_allMute, m_dontLower })
        keys->addWidget(key, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // The text takes all the width the keys leave, so the lines widen when the keys are hidden.
    row->addLayout(text, 1);
    row->addLayout(keys);

    connect(m_cancel, &QAbstractButton::clicked, this, &StatusScreen::cancel);
    // The base is true for all channels on and false for all off; line2() words its hint by the
    // same value.
    connect(m_allUnmute, &QAbstractButton::clicked, this, [this] { m_mixer.setDraftBase(true); });
    connect(m_allMute, &QAbstractButton::clicked, this, [this] { m_mixer.setDraftBase(false); });
    connect(m_dontLower, &QAbstractButton::clicked, this, [this] { m_mixer.skipMeeting(); });
    connect(m_name, &NameField::edited, this, &StatusScreen::nameEdited);
    connect(m_name, &NameField::submitted, this, &StatusScreen::nameSubmitted);
    connect(m_name, &NameField::focusChanged, this, [this](bool focused) { m_state.nameFocused = focused; });

    for (const auto signal :
        { &Mixer::draftChanged, &Mixer::renamingModeIDChanged, &Mixer::rowsChanged, &Mixer::permissionChanged,
            &Mixer::meetingChanged, &Mixer::meetingLabelChanged, &Mixer::isDuckingChanged, &Mixer::duckEnabledChanged,
            &Mixer::skippedMeetingChanged, &Mixer::modesChanged, &Mixer::currentModeIDChanged })
        connect(&m_mixer, signal, this, &StatusScreen::refresh);
    refresh();
}

// The first match wins: a draft hides the call, a call hides a missing permission, and the count
// comes last.
QString StatusScreen::line1(const Mixer& mixer)
{
    if (mixer.draft())
        return "new mode · start with";
    if (duckOn(mixer))
        return "in call · " + QString::fromStdString(mixer.meetingLabel());
    if (mixer.permission() != AudioPermission::Status::granted)
        return "needs permission";
    // Muted rows don't count: with three rows, two of them playing and one of those muted, the
    // line reads "1 playing", and with both muted "quiet".
    const auto playing = std::count_if(mixer.rows().begin(), mixer.rows().end(),
        [](const MixerRow& row) { return row.playing && !row.setting.muted; });
    if (playing == 0)
        return "quiet";
    return QString::number(playing) + " playing";
}

// Checks the rename first, then the draft, then the call. The base is an optional bool, so the
// code asks first whether it is set and only then for its value; a base of false means all off,
// not undecided.
QString StatusScreen::line2(const Mixer& mixer)
{
    const std::optional<double> level = mixer.currentMode().duckLevel;
    if (mixer.renamingModeID())
        return "↩ save · esc cancel";
    if (mixer.draft() && !mixer.draft()->base)
        return "all on, or all off?";
    if (mixer.draft())
        return *mixer.draft()->base ? "mute what you don't want · ✓ save" : "unmute what you want · ✓ save";
    if (duckOn(mixer))
        return "others " + percent(level.value_or(1.0));
    // A mode without a duck level counts as 1.0 here, which stands for others left at full level.
    if (!mixer.duckEnabled() || !level)
        return "calls: no change";
    return "calls lower others " + percent(*level);
}

void StatusScreen::refresh()
{
    const bool started = draftStarted(m_mixer);
    const bool renaming = m_mixer.renamingModeID().has_value();
    const bool naming = started || renaming;
    const bool draftOpen = m_mixer.draft().has_value();

    // Read before setVisible below, or the field would never seem to appear. isVisibleTo ignores
    // hidden ancestors; isVisible would report a new appearance on each refresh while the popover
    // is closed.
    const bool nameAppears = naming && !m_name->isVisibleTo(this);
    m_line1->setVisible(!naming);
    m_name->setVisible(naming);
    // the field takes the keys as it appears (the key pressed for it has just gone): typing names the mode
    if (nameAppears)
        focusName();
    if (started) {
        // Until the user types a name, the draft shows the mixer's automatic one.
        m_name->setPrefix("new mode ·");
        m_name->setText(QString::fromStdString(m_mixer.draft()->name.value_or(m_mixer.draftAutoName())));
    } else if (renaming) {
        m_name->setPrefix("rename ·");
        // The text comes from the shared state, where nameEdited() stores each change, so a
        // refresh in the middle of a rename doesn't lose what was typed.
        m_name->setText(m_state.renameText);
    } else {
        m_line1->setText(line1(m_mixer));
    }
    m_line2->setText(line2(m_mixer));
    m_line2->setColor(duckOn(m_mixer) || draftOpen || renaming ? Palette::orange() : Palette::screenDim());

    m_cancel->setVisible(renaming || started);
    // The two base keys show from the opening of a draft until a base is chosen; then Cancel takes
    // their place. "Don't lower" waits until neither a draft nor a rename is open.
    m_allUnmute->setVisible(!renaming && draftOpen && !started);
    m_allMute->setVisible(!renaming && draftOpen && !started);
    m_dontLower->setVisible(!renaming && !draftOpen && duckOn(m_mixer));
}

// Does nothing while the field or one of its ancestors is hidden.
void StatusScreen::focusName()
{
    if (m_name->isVisible())
        m_name->edit().setFocus(Qt::OtherFocusReason);
}

void StatusScreen::nameEdited(const QString& text)
{
    if (draftStarted(m_mixer))
        m_mixer.setDraftName(text.toStdString());
    else if (m_mixer.renamingModeID())
        m_state.renameText = text;
}

// A draft's name is already in the mixer through nameEdited(), so saving needs no text; a rename
// hands its text over only here.
void StatusScreen::nameSubmitted()
{
    if (draftStarted(m_mixer))
        m_mixer.saveDraft();
    else if (m_mixer.renamingModeID())
        m_mixer.finishRename(m_state.renameText.toStdString());
}

void StatusScreen::cancel()
{
    if (m_mixer.renamingModeID())
        m_mixer.cancelRename();
    else
        m_mixer.cancelDraft();
}

void StatusScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point inwards puts the centre of the 1 point outline on pixel centres, so it stays
    // sharp and inside the widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, 2, 2);
    painter.fillPath(shape, Palette::screen());
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPath(shape);
}
