/*
 * Builds the first-run panel on its own and checks its keys, spacing, colours, text wrapping and
 * what assistive technology finds in it. The panel gets its actions as callbacks, and panel()
 * wires them to counters in a Presses value that the test owns. Positions of children are read
 * after show(), which lays them out, and colours are read from a grabbed picture.
 */
#include "PopoverFixture.h"

#include "UI/Popover/FirstRunPanel.h"
#include "UI/Theme/ColorScheme.h"
#include "UI/Theme/KeyButton.h"
#include "UI/Theme/ScaledLabel.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace popovertest {
namespace {

// Counts how often the callbacks ran. It has to outlive the panel, whose callbacks refer to it;
// the tests declare it first, so it is destroyed last.
struct Presses {
    int allow = 0;
    int settings = 0;
    int later = 0;
};

// The panel as Linux builds it, with no settings page to open, or with one.
std::unique_ptr<FirstRunPanel> panel(Presses& presses, int width = 356, bool settingsPage = false)
{
    // Left empty, this callback tells the panel that there is no settings page, and the panel then
    // shows no key for it.
    FirstRunPanel::Action openSettings;
    if (settingsPage)
        openSettings = [&] { ++presses.settings; };
    auto made = std::make_unique<FirstRunPanel>([&] { ++presses.allow; }, openSettings, [&] { ++presses.later; });
    made->setFixedWidth(width);
    // The texts wrap, so the height follows from the width and is asked of the layout for exactly
    // that width.
    made->resize(width, made->layout()->heightForWidth(width));
    return made;
}

TEST(FirstRunPanel, KeysReadLeftToRightAndOnlyRunTheirActions)
{
    Presses presses;
    const auto view = panel(presses, 356, true);
    view->show();
    const QStringList order { "Later", "Open Settings", "Allow" };
    // Starts left of the panel, so that a first key at x 0 still passes the strict comparison.
    int left = -1;
    for (const QString& name : order) {
        KeyButton* k = key(*view, name);
        ASSERT_TRUE(k) << name.toStdString();
        EXPECT_GT(k->x(), left);
        left = k->x();
        EXPECT_EQ(k->height(), 29);
    }
    // QRect::right() is the last column inside the rectangle, x + width - 1, so a key flush with
    // the panel's edge ends at width - 1.
    EXPECT_EQ(key(*view, "Allow")->geometry().right(), view->width() - 1);
    key(*view, "Allow")->click();
    // The second click has to count as well: a press does not use up the action or disable the
    // key.
    key(*view, "Allow")->click();
    key(*view, "Later")->click();
    key(*view, "Open Settings")->click();
    EXPECT_EQ(presses.allow, 2);
    EXPECT_EQ(presses.later, 1);
    EXPECT_EQ(presses.settings, 1);
}

TEST(FirstRunPanel, WithoutASettingsPageThereIsNoKeyToOpenIt)
{
    Presses presses;
    const auto view = panel(presses);
    view->show();
    EXPECT_FALSE(key(*view, "Open Settings"));
    ASSERT_TRUE(key(*view, "Later") && key(*view, "Allow"));
    // right() still belongs to the key, hence the extra 1: with Later ending at 99 and Allow
    // starting at 108, 108 - 99 - 1 = 8 columns lie between them.
    EXPECT_EQ(key(*view, "Allow")->x() - key(*view, "Later")->geometry().right() - 1, 8);
    EXPECT_EQ(key(*view, "Allow")->geometry().right(), view->width() - 1);
}

TEST(FirstRunPanel, TheHeadlineStandsSixteenPointsUnderTheMiniScreen)
{
    Presses presses;
    const auto view = panel(presses);
    view->show();
    QLabel* headline = nullptr;
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().startsWith("Calls first."))
            headline = label;
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->geometry().top() - view->miniScreenRect().bottom() - 1, 16);
    // the picture itself: the screen's dark fill ends at the rectangle's bottom
    const QImage image = view->grab().toImage();
    const QRect screen = view->miniScreenRect();
    // Samples lie a little inside and a little past the edge, not on it. Widget coordinates serve
    // as pixel positions, which holds at a device pixel ratio of 1.
    EXPECT_EQ(image.pixelColor(screen.center().x(), screen.bottom() - 1), QColor(11, 11, 12));
    EXPECT_NE(image.pixelColor(screen.center().x(), screen.bottom() + 2), QColor(11, 11, 12));
}

TEST(FirstRunPanel, TheMiniScreenAndAllowLookTheSameInBothLooks)
{
    Presses presses;
    const auto view = panel(presses);
    QImage looks[2];
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        applyColorScheme(*view, scheme);
        // The comparison is the index: false for light gives 0, true for dark gives 1.
        looks[scheme == ColorScheme::dark] = view->grab().toImage();
    }
    // The inset keeps out the outermost pixels, where the panel behind may show through and differ
    // between the looks.
    const QRect screen = view->miniScreenRect().adjusted(3, 3, -3, -3);
    EXPECT_EQ(looks[0].copy(screen), looks[1].copy(screen));
    const QRect allow = key(*view, "Allow")->geometry().adjusted(1, 1, -1, -2);
    EXPECT_EQ(looks[0].copy(allow), looks[1].copy(allow));
    const QRect later = key(*view, "Later")->geometry().adjusted(1, 1, -1, -2);
    // This key does change with the look, which proves that the scheme was applied and that the
    // equal pictures above mean something.
    EXPECT_NE(looks[0].copy(later), looks[1].copy(later));
    // the lit call fader is orange in the picture
    bool orange = false;
    for (int y = screen.top(); y < screen.bottom(); ++y)
        orange = orange || looks[1].pixelColor(screen.left() + 30, y) == QColor(255, 90, 31);
    EXPECT_TRUE(orange);
}

TEST(FirstRunPanel, ANarrowPanelWrapsItsTextAndGrows)
{
    Presses presses;
    const auto wide = panel(presses, 356);
    const auto narrow = panel(presses, 240);
    // panel() has already set both heights through heightForWidth, so they can be compared before
    // show().
    EXPECT_GT(narrow->height(), wide->height());
    for (QLabel* label : narrow->findChildren<QLabel*>())
        EXPECT_TRUE(label->wordWrap());
    // the note wraps onto more lines, none cut off
    narrow->show();
    // Showing runs the layouts; the heights of the labels are not final before that.
    wide->show();
    auto* note = narrow->findChild<ScaledLabel*>();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->height(), note->heightForWidth(note->width()));
    EXPECT_GT(note->height(), wide->findChild<ScaledLabel*>()->height());
}

// Names of the named elements under `element`, depth first; keys marked as such.
void readAloud(QAccessibleInterface* element, QStringList& read)
{
    for (int i = 0; i < element->childCount(); ++i) {
        QAccessibleInterface* child = element->child(i);
        const QString name = child->text(QAccessible::Name);
        // A button is listed even if its name is empty, so a nameless key appears as a bare "key "
        // and breaks the comparison. Other nameless elements are left out, but the call below
        // still visits their children.
        if (child->role() == QAccessible::Button)
            read << "key " + name;
        else if (!name.isEmpty())
            read << name;
        readAloud(child, read);
    }
}

TEST(FirstRunPanel, AssistiveTechnologyReadsTheTextsAndKeysOnly)
{
    Presses presses;
    const auto view = panel(presses);
    view->show();
    // Qt keeps this interface in its own cache, so the test must not delete it.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(root);
    QStringList read;
    readAloud(root, read);
    // The whole list is compared, so an extra element fails just as a missing one does, and so
    // does a change of reading order.
    EXPECT_EQ(read,
        (QStringList { "Calls first.\nMusic after.",
            "When a call starts, Varnick turns other sound down. When it ends, it turns it back up.",
            "One thing to allow", "PipeWire, the audio server, allows or refuses sound. Nothing is recorded or saved.",
            "key Later", "key Allow" }));
}

} // namespace
} // namespace popovertest
