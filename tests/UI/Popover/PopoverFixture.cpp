/*
 * Fills the mixer with applications for the popover tests and finds widgets by what they show. A
 * test calls startWithRows() first and startCall() after it, if it needs a call.
 */
#include "PopoverFixture.h"

#include "UI/Theme/Engraved.h"
#include "UI/Theme/KeyButton.h"

#include <QTest>

namespace popovertest {

void PopoverFixture::startWithRows()
{
    addApp(1001, kMusic, "Spotify", { 11 });
    addApp(1002, kVlc, "VLC", { 12 });
    addIdleApp(1003, kSlack, "Slack");
    start();
    mixer().setPopoverOpen(true);
}

void PopoverFixture::startCall()
{
    addApp(1004, kZoom, "Zoom", { 14 }, true, true);
    // The mixer notices the new application at its next scan.
    tickToNextScan();
}

QStringList captions(const QWidget& widget)
{
    QStringList texts;
    for (const EngravedLabel* label : widget.findChildren<EngravedLabel*>()) {
        if (label->isVisibleTo(&widget))
            texts << label->caption().text;
    }
    return texts;
}

// Also matches the accessible name, for keys without text. Null means no visible match, which
// tests use to check absence.
KeyButton* key(const QWidget& widget, const QString& name)
{
    for (KeyButton* candidate : widget.findChildren<KeyButton*>()) {
        if (candidate->isVisibleTo(&widget) && (candidate->text() == name || candidate->accessibleName() == name))
            return candidate;
    }
    return nullptr;
}

void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    // Not fatal: the test goes on.
    if (!QTest::qWaitForWindowActive(&window))
        ADD_FAILURE() << "the window never became active";
}

} // namespace popovertest
