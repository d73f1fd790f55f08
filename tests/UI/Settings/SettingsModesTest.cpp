/*
 * Checks the list of modes: the summary text of each mode, and how the rows follow the mixer.
 * Summaries are tried first on hand-made modes without a window. The fixture tests then change
 * levels, volumes or the current mode, or click a delete key, and take a fresh snapshot of a row
 * through shown(). Rows are looked up again each time because deleting a mode changes which rows
 * exist.
 */
#include "SettingsViewFixture.h"

#include "UI/Settings/Led.h"
#include "UI/Settings/SettingsRow.h"
#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"

namespace settingstest {
namespace {

// Only the app entries matter to the summary, so both optional parts stay empty unless a test
// fills them.
Mode modeWith(std::map<std::string, AppSetting> apps)
{
    return Mode { "m", "M", std::nullopt, std::move(apps), std::nullopt };
}

TEST(SettingsSummary, CountsMutedEntriesFirstThenTheOthers)
{
    // Muted at full volume: the entry counts as muted and not also as changed, so each entry is
    // counted once. Two muted and one quiet give "2 muted, 1 changed".
    const AppSetting muted { 1.0, true };
    const AppSetting quiet { 0.4, false };
    const AppSetting full { 1.0, false };
    const std::pair<Mode, const char*> cases[] = {
        { modeWith({}), "Saved volumes" },
        { modeWith({ { "a", muted }, { "b", muted }, { "c", muted } }), "3 muted" },
        { modeWith({ { "a", quiet } }), "1 changed" },
        { modeWith({ { "a", muted }, { "b", muted }, { "c", quiet } }), "2 muted, 1 changed" },
        // an entry stored at 100 % still counts as changed
        { modeWith({ { "a", full } }), "1 changed" },
    };
    for (const auto& [mode, summary] : cases)
        EXPECT_EQ(SettingsView::summary(mode), summary);
    // the setting for all other applications does not count
    Mode others = modeWith({});
    others.others = muted;
    EXPECT_EQ(SettingsView::summary(others), "Saved volumes");
}

class SettingsModesTest : public SettingsViewTest {
protected:
    // Plain copies of what a row shows, with no pointers into the window, so a snapshot stays
    // valid after its row is gone.
    struct Shown {
        QString sub;
        QString calls;
        bool callsInInk = false;
        bool lit = false;
        bool deletable = false;
    };
    Shown shown(const QString& name)
    {
        Shown row;
        SettingsRow* found = nullptr;
        for (SettingsRow* candidate : view().findChildren<SettingsRow*>()) {
            // The prefix keeps out rows of other sections that have the same title. Hidden rows
            // are skipped because a row can still be a child of the window when it is no longer
            // shown.
            if (candidate->title() == name && candidate->objectName().startsWith("mode-") && !candidate->isHidden())
                found = candidate;
        }
        if (!found) {
            ADD_FAILURE() << "no mode row " << name.toStdString();
            return row;
        }
        row.sub = found->sub().value_or("");
        const auto* caption = found->trailing()->findChild<EngravedLabel*>();
        row.calls = caption->caption().text;
        // The ink colour is looked up for the view's current scheme, so the check works in both
        // looks. It marks the caption of the current mode.
        row.callsInInk = caption->caption().color == Palette::forScheme(colorScheme(view())).ink;
        row.lit = found->trailing()->findChild<Led*>()->isLit();
        // The delete key is the only key in this part of the row, so its presence alone tells
        // whether the mode can be deleted.
        row.deletable = found->trailing()->findChild<KeyButton*>() != nullptr;
        return row;
    }
    int modeRows()
    {
        int count = 0;
        // Each true adds 1 to the count; the conditions are those of shown(), so both see the same
        // rows.
        for (SettingsRow* row : view().findChildren<SettingsRow*>())
            count += row->objectName().startsWith("mode-") && !row->isHidden();
        return count;
    }
};

TEST_F(SettingsModesTest, TheBuiltInModesShowTheirSummariesAndCallLevels)
{
    ASSERT_EQ(modeRows(), 3);
    const Shown normal = shown("Normal");
    EXPECT_EQ(normal.sub, "Saved volumes");
    EXPECT_EQ(normal.calls, "calls 30%");
    EXPECT_TRUE(normal.callsInInk);
    EXPECT_TRUE(normal.lit);
    EXPECT_FALSE(normal.deletable);

    const Shown focus = shown("Focus");
    // Three muted and two changed are the five entries that clearing another mode must leave
    // alone.
    EXPECT_EQ(focus.sub, "3 muted, 2 changed");
    EXPECT_EQ(focus.calls, "calls 20%");
    EXPECT_FALSE(focus.callsInInk);
    EXPECT_FALSE(focus.lit);
    EXPECT_TRUE(focus.deletable);

    const Shown movie = shown("Movie");
    EXPECT_EQ(movie.sub, "3 muted");
    // A mode without a level says "off" and not a percentage.
    EXPECT_EQ(movie.calls, "calls off");
    EXPECT_TRUE(movie.deletable);
    EXPECT_TRUE(key("Delete Focus"));
    EXPECT_TRUE(key("Delete Movie"));
}

TEST_F(SettingsModesTest, RowsFollowTheLevelAndTheCurrentMode)
{
    // The window is made before the changes, so the rows must follow the mixer's notices and
    // cannot pass by reading the values when they are built.
    view();
    mixer().selectMode("movie");
    EXPECT_TRUE(shown("Movie").lit);
    EXPECT_TRUE(shown("Movie").callsInInk);
    EXPECT_FALSE(shown("Normal").lit);
    // Movie had no level, so this also turns its caption from "calls off" into a percentage.
    mixer().setDuckLevel(0.15);
    EXPECT_EQ(shown("Movie").calls, "calls 15%");
    mixer().setVolume("com.example.player", 0.5);
    EXPECT_EQ(shown("Movie").sub, "3 muted, 1 changed");
}

TEST_F(SettingsModesTest, DeletingTheCurrentModeMakesNormalCurrent)
{
    view();
    mixer().selectMode("focus");
    ASSERT_TRUE(click(key("Delete Focus")));
    EXPECT_EQ(mixer().currentModeID(), "normal");
    // Guards the indexed read that follows. With Focus gone, Movie moves up to the second place.
    ASSERT_EQ(mixer().modes().size(), 2u);
    EXPECT_EQ(mixer().modes()[1].id, "movie");
    EXPECT_EQ(modeRows(), 2);
    EXPECT_TRUE(shown("Normal").lit);
    // The call section has to follow too, as the current mode changed through the deletion and not
    // through a selection.
    EXPECT_EQ(rowTitled("Level")->sub(), "Normal mode");

    // deleting a mode that is not current leaves the current one
    ASSERT_TRUE(click(key("Delete Movie")));
    EXPECT_EQ(mixer().currentModeID(), "normal");
    // Only Normal is left, the one mode without a delete key, so the list cannot be emptied from
    // here.
    EXPECT_EQ(modeRows(), 1);
}

} // namespace
} // namespace settingstest
