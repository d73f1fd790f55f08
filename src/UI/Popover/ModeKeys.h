#pragma once

#include "Core/Mode.h"

#include <QWidget>

#include <vector>

class Mixer;
class ModeColumn;
class ExtraColumn;
class QShortcut;
struct PopoverState;

// The row of mode keys under the screen: one key per saved mode with its LED and name, and while
// there is room for another mode, the key that adds one or saves the name or mode being entered.
class ModeKeys : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int extraWidth = 34;

    ModeKeys(Mixer& mixer, PopoverState& state, QWidget* parent = nullptr);

    // A click on a mode's key or caption: selects it, or on a second click within the desktop's
    // double-click interval starts renaming it.
    void tapMode(const Mode& mode);
    // "Rename" of a mode's context menu.
    void renameFromMenu(const Mode& mode);
    // "Delete" of a mode's context menu.
    void deleteMode(const Mode& mode);

signals:
    // A rename started from the row: the name field is to take the keyboard.
    void nameFocusRequested();

private:
    void rebuild();
    void refresh();
    void startRename(const Mode& mode);

    Mixer& m_mixer;
    PopoverState& m_state;
    std::vector<ModeColumn*> m_columns;
    ExtraColumn* m_extra = nullptr;
    QShortcut* m_return = nullptr;
};
