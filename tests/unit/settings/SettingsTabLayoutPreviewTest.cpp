/*
 * Pins the rectangles of the miniature tab layouts drawn for the sidebar and top choices, and the
 * widths that stop at zero when a choice is too narrow.
 */
#include <gtest/gtest.h>

#include "settings/SettingsTabLayoutPreview.h"

namespace quenmar {
namespace {

TEST(SettingsTabLayoutPreview, SidebarAndTopMiniatures) {
    const auto sidebar = tabLayoutPreview(BrowserTabLayout::sidebar, 152, 116);
    EXPECT_EQ(sidebar.miniature, (PreviewRect{16, 12, 120, 64}));
    EXPECT_DOUBLE_EQ(sidebar.chrome.width, 120 * 0.34);
    EXPECT_EQ(sidebar.chrome.height, 64);
    EXPECT_EQ(sidebar.dots[2], (PreviewRect{32, 19, 3, 3}));
    EXPECT_EQ(sidebar.bars[1].y, 12 + 32);
    EXPECT_DOUBLE_EQ(sidebar.bars[0].width, 120 * 0.34 - 10);

    const auto top = tabLayoutPreview(BrowserTabLayout::top, 152, 116);
    EXPECT_EQ(top.chrome, (PreviewRect{16, 12, 120, 20}));
    EXPECT_DOUBLE_EQ(top.bars[0].width, (120 - 44) / 3.0);
    EXPECT_DOUBLE_EQ(top.bars[2].x, 16 + 25 + 2 * ((120 - 44) / 3.0 + 2));
    EXPECT_EQ(top.title, (PreviewRect{10, 84, 132, 28}));
}

TEST(SettingsTabLayoutPreview, NarrowChoicesDrawNothingNegative) {
    EXPECT_EQ(tabLayoutPreview(BrowserTabLayout::sidebar, 30, 116).miniature.width, 0);
    // The margins take 32 points, leaving 38, and the three bars share what is left after 44: (38
    // - 44) / 3 would be -2, so the width is held at zero.
    const auto top = tabLayoutPreview(BrowserTabLayout::top, 70, 116);  // a 38-point miniature
    EXPECT_EQ(top.bars[0].width, 0);
}

}  // namespace
}  // namespace quenmar
