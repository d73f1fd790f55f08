/*
 * Drives the row of mode keys with mouse, keyboard and menu events, then checks the mixer and the
 * popover state. ModeKeys sits between the two: clicks and Return change the mixer's current mode,
 * draft or rename, and changes in the mixer come back as columns, locks and the role of the extra
 * key. The fixture builds the widget on the first call of row(), so a test starts the mixer before
 * that. Columns are looked up anew at each use, because the set of them changes with the modes.
 */
#include "PopoverFixture.h"

#include "UI/Popover/ExtraColumn.h"
#include "UI/Popover/ModeColumn.h"
#include "UI/Popover/ModeKey.h"
#include "UI/Popover/ModeKeys.h"
#include "UI/Popover/PopoverState.h"
#include "UI/Theme/Palette.h"

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

namespace popovertest {
namespace {

class ModeKeysTest : public PopoverFixture {
protected:
    // Declared before m_row, which works on this object, so that the widget is destroyed first.
    PopoverState m_state;
    std::unique_ptr<ModeKeys> m_row;

    // The interval belongs to the whole application, so a value set by one test would reach the
    // next if TearDown did not put the old one back.
    void SetUp() override { m_doubleClick = QApplication::doubleClickInterval(); }
    void TearDown() override { QApplication::setDoubleClickInterval(m_doubleClick); }

    // Built late so that a test can first start the mixer and add modes. The size is set by hand,
    // since no popover around it lays the row out, and the check of the right edge counts on the
    // width of 356.
    ModeKeys& row()
    {
        if (!m_row) {
            m_row = std::make_unique<ModeKeys>(mixer(), m_state);
            m_row->resize(356, m_row->sizeHint().height());
        }
        return *m_row;
    }
    std::vector<ModeColumn*> columns()
    {
        std::vector<ModeColumn*> shown;
        // isVisibleTo asks whether a column would show if the row did, so this works before show()
        // and leaves out columns that the row has hidden.
        for (ModeColumn* column : row().findChildren<ModeColumn*>())
            if (column->isVisibleTo(&row()))
                shown.push_back(column);
        return shown;
    }
    ModeColumn& column(const std::string& id)
    {
        for (ModeColumn* candidate : columns())
            if (candidate->mode().id == id)
                return *candidate;
        // There is nothing to return a reference to, so the exception ends the test and names the
        // missing id.
        throw std::runtime_error("no column " + id);
    }
    ExtraColumn* extra()
    {
        auto* found = row().findChild<ExtraColumn*>();
        // Null stands for hidden as well as for absent, so a test can check for the key with a
        // plain truth test.
        return found && found->isVisibleTo(&row()) ? found : nullptr;
    }
    void addUserMode(const std::string& id, const std::string& name)
    {
        // The mixer takes the list as a whole, so it is copied, extended at its end and set again.
        std::vector<Mode> modes = mixer().modes();
        modes.push_back(Mode { id, name, 0.3, {}, std::nullopt });
        mixer().setModes(modes);
    }
    // Right-clicks the column and returns its menu's entries; runs the one named `choose`.
    QStringList contextMenu(ModeColumn& target, const QString& choose = {})
    {
        QStringList entries;
        // Queued before the event is sent, because sendEvent does not return until the menu has
        // closed. The timer fires in the menu's own event loop while this function still waits,
        // which keeps the captured locals alive.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == choose)
                    chosen = action;
            }
            if (chosen)
                chosen->trigger();
            // Ends the menu's event loop. Triggering an action from code does not close the menu,
            // so without this sendEvent would not return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&target, &event);
        return entries;
    }

    // Holds the application's interval from SetUp to TearDown; SetUp replaces the initial 400
    // before a test body runs.
    int m_doubleClick = 400;
};

TEST_F(ModeKeysTest, AClickSelectsAndASecondWithinTheIntervalRenames)
{
    QApplication::setDoubleClickInterval(500);
    startWithRows();
    showActive(row());
    QSignalSpy focus(&row(), &ModeKeys::nameFocusRequested);

    QTest::mouseClick(&column("focus").key(), Qt::LeftButton);
    EXPECT_EQ(mixer().currentModeID(), "focus");
    EXPECT_FALSE(mixer().renamingModeID());
    // 200 ms is well inside the 500 ms set above, so the next click still counts as the second.
    QTest::qWait(200);
    // the second click may fall on the caption
    QTest::mouseClick(&column("focus"), Qt::LeftButton, {}, column("focus").captionRect().center());
    EXPECT_EQ(mixer().renamingModeID(), "focus");
    EXPECT_EQ(m_state.renameText, "Focus");
    EXPECT_TRUE(m_state.nameFocused);
    EXPECT_EQ(focus.count(), 1);
    mixer().cancelRename();

    // a third click is a new first one
    QTest::mouseClick(&column("focus").key(), Qt::LeftButton);
    // This click comes right after the one that started the rename, so it passes only if that
    // rename ended the pair and the count began anew.
    EXPECT_FALSE(mixer().renamingModeID());

    // two keys in quick succession: each selects, no rename
    QTest::mouseClick(&column("movie").key(), Qt::LeftButton);
    QTest::mouseClick(&column("normal").key(), Qt::LeftButton);
    EXPECT_EQ(mixer().currentModeID(), "normal");
    EXPECT_FALSE(mixer().renamingModeID());

    // slower than the desktop's interval: two selections
    QApplication::setDoubleClickInterval(20);
    QTest::mouseClick(&column("movie").key(), Qt::LeftButton);
    // 60 ms is past the new limit of 20 but far within the earlier 500, so the row has to ask for
    // the interval at the time of a click and not keep the one from its creation.
    QTest::qWait(60);
    QTest::mouseClick(&column("movie").key(), Qt::LeftButton);
    EXPECT_EQ(mixer().currentModeID(), "movie");
    EXPECT_FALSE(mixer().renamingModeID());
}

TEST_F(ModeKeysTest, LedsFacesAndAccessibilityShowTheCurrentMode)
{
    startWithRows();
    addUserMode("user", "Night");
    mixer().selectMode("user");
    row().show();
    const QImage picture = row().grab().toImage();
    const Palette& p = Palette::silver();

    for (ModeColumn* c : columns()) {
        const bool current = c->mode().id == "user";
        // The lamp is at the top centre of the column. Adding the column's position turns its own
        // coordinates into those of the row, which the picture uses.
        const QPoint led = c->geometry().topLeft() + QPoint(c->width() / 2, 2);
        EXPECT_EQ(picture.pixelColor(led), current ? Palette::orange() : p.ledOff) << c->mode().id;

        // the built-in keys are flat, the user's ribbed
        const QRect face = c->key().geometry().translated(c->geometry().topLeft()).adjusted(3, 3, -3, -4);
        // Along the middle of a flat face there are at most two colours, while ribs give more. The
        // inset face keeps the key's border out of the count.
        std::set<QRgb> colours;
        for (int x = face.left(); x <= face.right(); ++x)
            colours.insert(picture.pixel(x, face.center().y()));
        EXPECT_EQ(colours.size() > 2, c->mode().id == "user") << c->mode().id << " " << colours.size();

        QAccessibleInterface* key = QAccessible::queryAccessibleInterface(&c->key());
        ASSERT_TRUE(key);
        EXPECT_EQ(key->role(), QAccessible::Button);
        EXPECT_EQ(key->text(QAccessible::Name).toStdString(), c->mode().name);
        EXPECT_EQ(key->state().selected, current) << c->mode().id;
        EXPECT_EQ(c->key().toolTip(), "Double-click to rename");
    }
}

TEST_F(ModeKeysTest, TheContextMenuRenamesAndDeletesButNeverNormal)
{
    startWithRows();
    addUserMode("user", "Night");
    mixer().selectMode("user");
    showActive(row());

    // The mixer falls back to this mode when the current one is deleted, so it offers no Delete.
    EXPECT_EQ(contextMenu(column("normal")), QStringList { "Rename" });
    EXPECT_EQ(contextMenu(column("focus"), "Rename"), (QStringList { "Rename", "Delete" }));
    EXPECT_EQ(mixer().renamingModeID(), "focus");
    EXPECT_EQ(m_state.renameText, "Focus");
    EXPECT_TRUE(m_state.nameFocused);
    mixer().cancelRename();

    contextMenu(column("user"), "Delete");
    // Four modes less the deleted one leave three, and because it was the current one, the
    // selection has to move.
    EXPECT_EQ(mixer().modes().size(), 3u);
    EXPECT_EQ(mixer().currentModeID(), "normal");
    // Widgets given to deleteLater wait for an event loop that the test does not run here, so
    // their deletion is delivered by hand before the columns are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(columns().size(), 3u);

    // a rename asked for while a draft is open does not start
    mixer().startDraft();
    contextMenu(column("movie"), "Rename");
    EXPECT_FALSE(mixer().renamingModeID());
    // The name reaches the state although no rename starts, so renameText alone does not show that
    // one is open.
    EXPECT_EQ(m_state.renameText, "Movie");
}

TEST_F(ModeKeysTest, LockedColumnsTakeNoClicks)
{
    startWithRows();
    showActive(row());
    mixer().startDraft();
    // Tries both ways in: a click on the caption lands on the column itself, the next one on its
    // key.
    QTest::mouseClick(&column("focus"), Qt::LeftButton, {}, column("focus").captionRect().center());
    QTest::mouseClick(&column("focus").key(), Qt::LeftButton);
    EXPECT_EQ(mixer().currentModeID(), "normal");
    EXPECT_FALSE(column("focus").key().isEnabled());
    EXPECT_TRUE(column("focus").graphicsEffect());

    mixer().cancelDraft();
    mixer().startRename("movie");
    // The column being renamed is not dimmed like its neighbours, yet its key is disabled as
    // theirs are, so the effect and the enabled state have to be set separately.
    EXPECT_FALSE(column("movie").graphicsEffect());
    EXPECT_TRUE(column("focus").graphicsEffect());
    EXPECT_FALSE(column("movie").key().isEnabled());
    mixer().cancelRename();
    EXPECT_FALSE(column("focus").graphicsEffect());
    EXPECT_TRUE(column("focus").key().isEnabled());
}

TEST_F(ModeKeysTest, TheExtraKeyAddsAndSaves)
{
    startWithRows();
    showActive(row());
    ASSERT_TRUE(extra());
    EXPECT_EQ(extra()->key().accessibleName(), "Add mode");
    EXPECT_EQ(captions(row()), QStringList {});
    extra()->key().click();
    ASSERT_TRUE(mixer().draft());

    // a draft without its start: dim, disabled, and Return does nothing
    EXPECT_EQ(extra()->key().accessibleName(), "Save mode");
    EXPECT_FALSE(extra()->key().isEnabled());
    EXPECT_FALSE(extra()->key().fill());
    // Return saves just as the key does, so it has to obey the same condition and leave the
    // unfinished draft open.
    QTest::keyClick(&row(), Qt::Key_Return);
    EXPECT_TRUE(mixer().draft());

    mixer().setDraftBase(true);
    EXPECT_TRUE(extra()->key().isEnabled());
    EXPECT_EQ(extra()->key().fill(), Palette::orange());
    QTest::keyClick(&row(), Qt::Key_Return);
    EXPECT_FALSE(mixer().draft());
    ASSERT_EQ(mixer().modes().size(), 4u);
    // A saved draft goes to the end of the list and becomes the current mode.
    EXPECT_EQ(mixer().currentModeID(), mixer().modes().back().id);

    // a rename saves the text typed so far
    m_state.renameText = "Evening";
    // Called on the mixer directly, which leaves the text set above alone. A rename begun by a
    // click or the menu would fill in the mode's old name instead.
    mixer().startRename(mixer().modes().back().id);
    EXPECT_EQ(extra()->key().accessibleName(), "Save name");
    EXPECT_EQ(extra()->key().fill(), Palette::orange());
    extra()->key().click();
    EXPECT_EQ(mixer().modes().back().name, "Evening");

    // a fifth mode leaves no room for the extra key; the columns share the row
    addUserMode("fifth", "Fifth");
    EXPECT_FALSE(extra());
    ASSERT_EQ(columns().size(), 5u);
    // A layout otherwise applies its changes with a later event; activating it makes the widths
    // below current.
    row().layout()->activate();
    // A width that cannot be split evenly leaves some columns a pixel wider, hence the tolerance
    // of 1 below.
    const int width = columns().front()->width();
    for (ModeColumn* c : columns())
        EXPECT_NEAR(c->width(), width, 1);
    EXPECT_GT(columns().back()->geometry().right(), 350);
}

} // namespace
} // namespace popovertest
