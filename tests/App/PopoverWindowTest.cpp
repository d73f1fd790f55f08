#include "App/PopoverWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QSize size;
    QRect anchor;
    QPoint pointer;
    QPoint origin;
};

class PopoverOriginTest : public ::testing::TestWithParam<PlacementCase> { };

const QRect kScreen(0, 0, 1280, 800);

TEST_P(PopoverOriginTest, Places)
{
    const auto& c = GetParam();
    EXPECT_EQ(popoverOrigin(c.size, c.anchor, c.pointer, kScreen), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopoverOriginTest,
    ::testing::Values(
        // centred under an icon in the middle of a top panel
        PlacementCase { "UnderTheIcon", { 200, 300 }, { 600, 1, 22, 22 }, { 0, 0 }, { 510, 23 } },
        // an icon at the right end: kept inside the screen, still under the icon
        PlacementCase { "AtTheRightEdge", { 380, 300 }, { 1257, 1, 22, 22 }, { 0, 0 }, { 900, 23 } },
        PlacementCase { "AtTheLeftEdge", { 380, 300 }, { 2, 1, 22, 22 }, { 0, 0 }, { 0, 23 } },
        // a bottom panel: above the icon
        PlacementCase { "AboveABottomIcon", { 200, 300 }, { 600, 777, 22, 22 }, { 0, 0 }, { 510, 477 } },
        // no position from the tray: at the pointer
        PlacementCase { "AtThePointer", { 200, 300 }, {}, { 640, 10 }, { 540, 11 } },
        // taller than the room above and below: pinned to the top
        PlacementCase { "TallerThanTheScreen", { 200, 900 }, { 600, 400, 22, 22 }, { 0, 0 }, { 510, 0 } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A popover over content whose height the test changes while it is open.
class OpenPopover : public ::testing::Test {
protected:
    OpenPopover() { m_window.setContent(m_content); }
    void open(QRect anchor)
    {
        m_content->setFixedSize(380, 300);
        m_window.showAt(anchor, QPoint());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void setContentHeight(int height)
    {
        m_content->setFixedHeight(height);
        QTest::qWait(20);
    }

    PopoverWindow m_window;
    QWidget* m_content = new QWidget;
    const QRect m_available = QGuiApplication::primaryScreen()->availableGeometry();
};

TEST_F(OpenPopover, AboveABottomIconItsBottomEdgeStaysAsItGrowsAndShrinks)
{
    const QRect icon(m_available.center().x(), m_available.bottom() - 22, 22, 22);
    open(icon);
    ASSERT_EQ(m_window.frameGeometry().bottom(), icon.top() - 1);

    for (const int height : { 360, 250, m_available.height() + 80 }) {
        setContentHeight(height);
        const QRect frame = m_window.frameGeometry();
        EXPECT_EQ(frame.height(), height);
        EXPECT_GE(frame.top(), m_available.top()) << height;
        if (height <= icon.top() - m_available.top())
            EXPECT_EQ(frame.bottom(), icon.top() - 1) << height;
        else
            EXPECT_EQ(frame.top(), m_available.top()) << "taller than the room: on the screen, " << height;
    }
}

TEST_F(OpenPopover, UnderATopIconItsTopEdgeStaysAsItGrows)
{
    const QRect icon(m_available.center().x(), m_available.top() + 1, 22, 22);
    open(icon);
    setContentHeight(360);
    EXPECT_EQ(m_window.frameGeometry().top(), icon.bottom() + 1);
    EXPECT_EQ(m_window.frameGeometry().height(), 360);
    // taller than the room below: pushed up to stay on the screen, still under the top panel's icon side
    setContentHeight(m_available.height() - 10);
    EXPECT_EQ(m_window.frameGeometry().bottom(), m_available.bottom());
}

TEST_F(OpenPopover, ARightPressOnTheIconClosesItAndAsksForTheMenu)
{
    const QRect icon(m_available.center().x(), m_available.top() + 1, 22, 22);
    QSignalSpy menu(&m_window, &PopoverWindow::anchorContextPressed);
    struct Press {
        const char* name;
        Qt::MouseButton button;
        QPoint at;
        int menus;
    };
    const Press presses[] = {
        { "right on the icon", Qt::RightButton, icon.center(), 1 },
        { "left on the icon", Qt::LeftButton, icon.center(), 0 },
        { "right elsewhere", Qt::RightButton, icon.center() - QPoint(300, 0), 0 },
    };
    for (const Press& press : presses) {
        menu.clear();
        open(icon);
        QTest::mousePress(&m_window, press.button, {}, m_window.mapFromGlobal(press.at));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window.isShown(); }, 1000)) << press.name;
        EXPECT_EQ(menu.count(), press.menus) << press.name;
        QTest::mouseRelease(&m_window, press.button, {}, m_window.mapFromGlobal(press.at));
    }
}

} // namespace
