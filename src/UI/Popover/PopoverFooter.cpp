/*
 * Shows a line of text on the left and small text keys on the right, in two sets: cancel while a
 * name or a draft is edited, mute all and settings otherwise. refresh chooses the set from the
 * mixer's state and is the one place that switches keys and shortcuts, so the two stay in step. A
 * key and its shortcut lead to the same action, and cancelling goes to the mixer, whose signals
 * bring the footer back to refresh.
 */
#include "UI/Popover/PopoverFooter.h"

#include "Model/Mixer.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>

#include <cmath>

namespace {

constexpr qreal kSize = 9;

const QKeySequence kMuteAllKeys(Qt::ALT | Qt::Key_M);
const QKeySequence kSettingsKeys(Qt::CTRL | Qt::Key_Comma);

Engraved caption(const QString& text, const QWidget& on)
{
    // Looks the colour up at each call, so the footer keys need no handling of their own when the
    // colour scheme changes.
    return Engraved { text, kSize, Palette::forScheme(colorScheme(on)).label, QFont::Normal };
}

} // namespace

FooterKey::FooterKey(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    // Tab reaches the key, but a click does not focus it, so clicking leaves the keyboard where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize FooterKey::sizeHint() const
{
    const QSizeF natural = caption(text(), *this).naturalSize();
    // Rounded up to whole points: a caption 41.2 wide asks for 42.
    return { static_cast<int>(std::ceil(natural.width())), static_cast<int>(std::ceil(natural.height())) };
}

void FooterKey::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.6);
    caption(text(), *this).paint(painter, rect(), Qt::AlignCenter);
}

PopoverFooter::PopoverFooter(Mixer& mixer, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_text(new EngravedLabel(Engraved { "", kSize, {}, QFont::Normal }, this))
    , m_cancel(new FooterKey("esc cancel · ↩ save", this))
    , m_muteAll(new FooterKey(muteAllCaption(), this))
    , m_settings(new FooterKey(settingsCaption(), this))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this))
    , m_muteAllKeys(new QShortcut(kMuteAllKeys, this))
    , m_settingsKeys(new QShortcut(kSettingsKeys, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    for (FooterKey* key : { m_cancel, m_muteAll, m_settings })
        row->addWidget(key, 0, Qt::AlignVCenter);

    // The shortcuts work wherever the keyboard focus is in the window, not just inside the footer.
    for (QShortcut* shortcut : { m_escape, m_muteAllKeys, m_settingsKeys })
        shortcut->setContext(Qt::WindowShortcut);
    connect(m_cancel, &QAbstractButton::clicked, this, &PopoverFooter::cancel);
    connect(m_escape, &QShortcut::activated, this, &PopoverFooter::cancel);
    connect(m_muteAll, &QAbstractButton::clicked, this, [this] { m_mixer.muteAll(); });
    connect(m_muteAllKeys, &QShortcut::activated, this, [this] { m_mixer.muteAll(); });
    connect(m_settings, &QAbstractButton::clicked, this, &PopoverFooter::settingsRequested);
    connect(m_settingsKeys, &QShortcut::activated, this, &PopoverFooter::settingsRequested);

    for (const auto signal : { &Mixer::renamingModeIDChanged, &Mixer::draftChanged, &Mixer::outputNameChanged })
        connect(&m_mixer, signal, this, &PopoverFooter::refresh);
    refresh();
}

QString PopoverFooter::muteAllCaption()
{
    // Built from the same sequence the shortcut uses, so caption and binding cannot differ.
    // NativeText spells it the platform's way, such as "Alt+M" on Linux.
    return kMuteAllKeys.toString(QKeySequence::NativeText) + " mute all";
}

QString PopoverFooter::settingsCaption()
{
    return kSettingsKeys.toString(QKeySequence::NativeText) + " settings";
}

void PopoverFooter::refresh()
{
    const bool renaming = m_mixer.renamingModeID().has_value();
    const bool drafting = m_mixer.draft().has_value();
    const bool editing = renaming || drafting;
    // A rename takes precedence over a draft, as in cancel, so the text describes what Escape
    // would end.
    if (renaming)
        m_text->setText("name up to 14 letters");
    else if (drafting)
        m_text->setText("faders set this mode's volume");
    else
        m_text->setText("out · " + QString::fromStdString(m_mixer.outputName()));
    // The label was made without a colour; the call of refresh in the constructor gives it the
    // first one.
    m_text->setColor(Palette::forScheme(colorScheme(*this)).label);

    // a shortcut is bound only while its key shows
    m_cancel->setVisible(editing);
    // Disabled outside editing, the shortcut leaves Escape to whatever else in the window handles
    // it.
    m_escape->setEnabled(editing);
    m_muteAll->setVisible(!editing);
    m_muteAllKeys->setEnabled(!editing);
    m_settings->setVisible(!editing);
    m_settingsKeys->setEnabled(!editing);
}

void PopoverFooter::cancel()
{
    // Does nothing when neither a rename nor a draft is under way.
    if (m_mixer.renamingModeID())
        m_mixer.cancelRename();
    else if (m_mixer.draft())
        m_mixer.cancelDraft();
}

void PopoverFooter::changeEvent(QEvent* event)
{
    // Only m_text stores its colour and has to be given the new one; the keys find theirs when
    // painted.
    if (event->type() == QEvent::PaletteChange)
        m_text->setColor(Palette::forScheme(colorScheme(*this)).label);
    QWidget::changeEvent(event);
}
