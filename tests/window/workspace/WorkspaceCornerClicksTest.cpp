// What the real pointer reaches in a browser window's top corners: the sidebar's hide button right of the
// window's own buttons.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

class WorkspaceCornerClicks : public ::testing::Test {
protected:
    void TearDown() override {
        movePointerOffTheWindows();
        BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    }

    TestWindows windows;
};

TEST_F(WorkspaceCornerClicks, TheSidebarsHideButtonHidesTheSidebarAndLeavesTheWindowsSize) {
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    auto& window = windows.make();
    window.showWindow();
    auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window.layout());
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->areTabsVisible());
    auto& toggle = layout->panel().sidebarToggleButton();
    auto& buttons = layout->chrome().windowControls();
    ASSERT_TRUE(waitUntil([&] { return toggle.get_mapped() && toggle.get_width() > 0 && buttons.get_width() > 0; }));
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("sidebar-hide-button-beside-window-buttons");

    // It stands clear of the window's buttons, right of them.
    graphene_rect_t toggleBounds, buttonsBounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(toggle.gobj(), GTK_WIDGET(window.window().gobj()), &toggleBounds));
    ASSERT_TRUE(gtk_widget_compute_bounds(buttons.gobj(), GTK_WIDGET(window.window().gobj()), &buttonsBounds));
    EXPECT_FALSE(graphene_rect_intersection(&toggleBounds, &buttonsBounds, nullptr))
        << "hide button at x " << toggleBounds.origin.x << ", window buttons from x " << buttonsBounds.origin.x << " width "
        << buttonsBounds.size.width;
    EXPECT_GE(toggleBounds.origin.x, buttonsBounds.origin.x + buttonsBounds.size.width);

    const int width = window.window().get_width(), height = window.window().get_height();
    ASSERT_TRUE(pointAtWidget(toggle, "click 1"));
    EXPECT_TRUE(waitUntil([&] { return !layout->areTabsVisible(); }, 5)) << "the click did not reach the hide button";
    test::settleMainLoop();
    EXPECT_FALSE(window.window().is_maximized());
    EXPECT_EQ(window.window().get_width(), width);
    EXPECT_EQ(window.window().get_height(), height);
}

}  // namespace
}  // namespace quenmar::test
