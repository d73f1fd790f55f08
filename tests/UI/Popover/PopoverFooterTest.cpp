/*
 * Checks that the footer's captions and keys follow the mixer's state, and that its shortcuts work
 * just in the states that show them. A test starts the mixer with rows and then changes it through
 * mixer() calls; the footer follows without being told. The footer is built at the first call of
 * footer(), so fakes set up before that call are in place by then. Tests that send keys call
 * showActive() first.
 */
#include "PopoverFixture.h"

#include "UI/Popover/PopoverFooter.h"

#include <QSignalSpy>
#include <QTest>

namespace popovertest {
namespace {

class PopoverFooterTest : public PopoverFixture {
protected:
    std::unique_ptr<PopoverFooter> m_footer;

    PopoverFooter& footer()
    {
        if (!m_footer) {
            m_footer = std::make_unique<PopoverFooter>(mixer());
            m_footer->resize(356, 20);
        }
        return *m_footer;
    }
    // Captions come first, then the keys in child order. isVisibleTo() asks whether a key would
    // show if the footer did, so this also works before the footer is shown.
    QStringList shown()
    {
        QStringList texts = captions(footer());
        for (const FooterKey* k : footer().findChildren<FooterKey*>())
            if (k->isVisibleTo(&footer()))
                texts << k->text();
        return texts;
    }
};

TEST_F(PopoverFooterTest, NamesTheOutputOrWhatIsBeingEdited)
{
    startWithRows();
    EXPECT_EQ(PopoverFooter::muteAllCaption(), "Alt+M mute all");
    EXPECT_EQ(PopoverFooter::settingsCaption(), "Ctrl+, settings");
    EXPECT_EQ(shown(), (QStringList { "out · Speakers", "Alt+M mute all", "Ctrl+, settings" }));
    mixer().startDraft();
    EXPECT_EQ(shown(), (QStringList { "faders set this mode's volume", "esc cancel · ↩ save" }));
    mixer().cancelDraft();
    mixer().startRename("focus");
    EXPECT_EQ(shown(), (QStringList { "name up to 14 letters", "esc cancel · ↩ save" }));
}

TEST_F(PopoverFooterTest, WithoutAnOutputNameTheKeysStillStandAtTheRight)
{
    m_backend->setDefaultOutputDevice(kSpeakers, "", "speakers-uid");
    startWithRows();
    showActive(footer());
    EXPECT_EQ(captions(footer()), QStringList { "out · " });
    const auto keys = footer().findChildren<FooterKey*>();
    // QRect::right() is left + width - 1, so a key flush with the edge of a footer 356 wide ends
    // at 355.
    EXPECT_EQ(keys.back()->geometry().right(), footer().width() - 1);
}

TEST_F(PopoverFooterTest, KeysAnswerOnlyWhileTheyShow)
{
    startWithRows();
    QSignalSpy settings(&footer(), &PopoverFooter::settingsRequested);
    showActive(footer());

    // Esc is not bound outside a rename or draft
    QTest::keyClick(&footer(), Qt::Key_Escape);
    QTest::keyClick(&footer(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.count(), 1);
    // Muted beforehand: if Alt+M toggled each row, this one would come back on and fail the loop
    // below.
    mixer().toggleMute(kMusic);
    QTest::keyClick(&footer(), Qt::Key_M, Qt::AltModifier);
    // every listed application, the muted one stays muted
    for (const MixerRow& row : mixer().rows())
        EXPECT_TRUE(row.setting.muted) << row.id;

    mixer().startDraft();
    QTest::keyClick(&footer(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.count(), 1);
    QTest::keyClick(&footer(), Qt::Key_Escape);
    EXPECT_FALSE(mixer().draft());

    // a rename and a draft at once: Esc ends the rename only
    mixer().startRename("focus");
    mixer().setDraft(ModeDraft {});
    QTest::keyClick(&footer(), Qt::Key_Escape);
    EXPECT_FALSE(mixer().renamingModeID());
    EXPECT_TRUE(mixer().draft());

    mixer().setDraft(std::nullopt);
    // findChildren() returns hidden keys too, so index 2 counts all footer keys, not just the
    // visible ones.
    auto keys = footer().findChildren<FooterKey*>();
    keys[2]->click();
    EXPECT_EQ(settings.count(), 2);
}

} // namespace
} // namespace popovertest
