/*
 * Keeps one column per mode and passes clicks on to the mixer. Nothing is redrawn by the click
 * handlers themselves: the mixer's signals lead back here, to rebuild when the list of modes
 * changed and to refresh for the rest. Columns belong to positions and not to modes, so deleting
 * the second of four modes removes the last column and refresh moves the later modes up. The tap
 * that may become a double click and the name being typed live in the shared PopoverState.
 */
#include "UI/Popover/ModeKeys.h"

#include "Model/Mixer.h"
#include "UI/Popover/ExtraColumn.h"
#include "UI/Popover/ModeColumn.h"
#include "UI/Popover/PopoverState.h"
#include "UI/Theme/KeyButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShortcut>

#include <chrono>

ModeKeys::ModeKeys(Mixer& mixer, PopoverState& state, QWidget* parent)
    : QWidget(parent)
    , m_mixer(mixer)
    , m_state(state)
    , m_extra(new ExtraColumn(this))
    , m_return(new QShortcut(QKeySequence(Qt::Key_Return), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(m_extra, 0, Qt::AlignTop);

    // Return saves a new mode whose start is chosen, wherever the keyboard is in the popover
    m_return->setContext(Qt::WindowShortcut);
    connect(m_return, &QShortcut::activated, &m_extra->key(), &QAbstractButton::click);
    connect(&m_extra->key(), &QAbstractButton::clicked, this, [this] {
        // A rename is tested before a draft, in the same order as refresh picks the key's state,
        // so the key does what it shows.
        if (m_mixer.renamingModeID())
            m_mixer.finishRename(m_state.renameText.toStdString());
        else if (m_mixer.draft())
            m_mixer.saveDraft();
        else
            m_mixer.startDraft();
    });

    connect(&m_mixer, &Mixer::modesChanged, this, &ModeKeys::rebuild);
    for (const auto signal : { &Mixer::currentModeIDChanged, &Mixer::draftChanged, &Mixer::renamingModeIDChanged })
        connect(&m_mixer, signal, this, &ModeKeys::refresh);
    rebuild();
}

void ModeKeys::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    const std::size_t count = m_mixer.modes().size();
    while (m_columns.size() < count) {
        auto* column = new ModeColumn(*this, this);
        // Inserting at the number of columns so far keeps the modes in order and the extra key
        // last.
        row->insertWidget(static_cast<int>(m_columns.size()), column, 1, Qt::AlignTop);
        // A child made after its parent was shown stays hidden until it is shown itself.
        column->show();
        m_columns.push_back(column);
    }
    while (m_columns.size() > count) {
        // a column's own context menu may be what deleted its mode
        ModeColumn* column = m_columns.back();
        m_columns.pop_back();
        row->removeWidget(column);
        column->hide();
        column->deleteLater();
    }
    refresh();
}

void ModeKeys::refresh()
{
    const auto& renaming = m_mixer.renamingModeID();
    const auto& draft = m_mixer.draft();
    const bool locked = draft || renaming;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        // Relies on rebuild having matched the columns to the mode list, since the column's index
        // is used on modes().
        const Mode& mode = m_mixer.modes()[i];
        qreal opacity = 1;
        // A draft dims all the modes; a rename dims all but the one being renamed.
        if (draft)
            opacity = 0.35;
        else if (renaming && *renaming != mode.id)
            opacity = 0.35;
        m_columns[i]->setState(mode, mode.id == m_mixer.currentModeID(), locked, opacity);
    }

    // The fifth mode fills the row: with 4 modes the extra key still shows, with 5 it is hidden.
    const bool room = m_mixer.modes().size() <= 4;
    m_extra->setVisible(room);
    const bool startChosen = draft && draft->base;
    if (renaming)
        m_extra->setState(ExtraColumn::State::saveName, startChosen);
    else if (draft)
        m_extra->setState(ExtraColumn::State::saveDraft, startChosen);
    else
        m_extra->setState(ExtraColumn::State::add, false);
    // Off during a rename, so that this shortcut does not compete with the name field for Return.
    m_return->setEnabled(room && !renaming && startChosen);
}

void ModeKeys::tapMode(const Mode& mode)
{
    const auto now = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(QApplication::doubleClickInterval());
    // With an interval of 400 ms, taps on one mode at 0 and 300 ms select it and then start the
    // rename. Clearing lastTap makes a third tap count as a first one; a tap on another mode
    // replaces it.
    if (m_state.lastTap && m_state.lastTap->id == mode.id && now - m_state.lastTap->at < interval) {
        m_state.lastTap.reset();
        startRename(mode);
        return;
    }
    m_state.lastTap = PopoverState::Tap { mode.id, now };
    m_mixer.selectMode(mode.id);
}

void ModeKeys::renameFromMenu(const Mode& mode)
{
    startRename(mode);
}

void ModeKeys::deleteMode(const Mode& mode)
{
    m_mixer.deleteMode(mode.id);
}

void ModeKeys::startRename(const Mode& mode)
{
    // The text is set before the mixer is told, so that it is in place for whatever answers the
    // mixer's signal.
    m_state.renameText = QString::fromStdString(mode.name);
    m_mixer.startRename(mode.id);
    m_state.nameFocused = true;
    emit nameFocusRequested();
}
