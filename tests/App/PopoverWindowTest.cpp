#include "App/PopoverWindow.h"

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

} // namespace
