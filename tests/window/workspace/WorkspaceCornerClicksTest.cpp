// What the real pointer reaches in a browser window's top corners: the sidebar's hide button right of the
// window's own buttons, and a page's own control in its top-right corner while the tabs show.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/LoopbackServer.h"
#include "window/support/GtkTestSupport.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

class WorkspaceCornerClicks : public ::testing::Test {
protected:
    void SetUp() override {
        // A square control fixed to the page's top-right corner that records its clicks in the title.
        server.route("/corner", {200, "text/html",
                                 "<title>Corner</title><body style='margin:0'>"
                                 "<button id='corner' style='position:fixed;top:0;right:0;width:40px;height:40px;margin:0' "
                                 "onclick=\"document.title = 'clicked'\">in</button></body>"});
    }
    // The last click leaves the pointer over a window, and the corner test ends with the top tabs;
    // both would carry over into the next test.
    void TearDown() override {
        movePointerOffTheWindows();
        BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    }

    // Declared before the windows, the server is destroyed after them.
    LoopbackServer server;
    TestWindows windows;
};

TEST_F(WorkspaceCornerClicks, TheSidebarsHideButtonHidesTheSidebarAndLeavesTheWindowsSize) {
    // Set before the window is made, since the cast below needs the sidebar arrangement.
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    auto& window = windows.make();
    window.showWindow();
    auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window.layout());
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->areTabsVisible());
    auto& toggle = layout->panel().sidebarToggleButton();
    auto& buttons = layout->chrome().windowControls();
    // Before the first layout the widgets have no size, and the bounds compared below would say
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return toggle.get_mapped() && toggle.get_width() > 0 && buttons.get_width() > 0; }));
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("sidebar-hide-button-beside-window-buttons");

    // It stands clear of the window's buttons, right of them.
    graphene_rect_t toggleBounds, buttonsBounds;
    // Both rectangles are computed relative to the window, so their positions can be compared
    // directly.
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(toggle.gobj()), GTK_WIDGET(window.window().gobj()), &toggleBounds));
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(buttons.gobj()), GTK_WIDGET(window.window().gobj()), &buttonsBounds));
    EXPECT_FALSE(graphene_rect_intersection(&toggleBounds, &buttonsBounds, nullptr))
        << "hide button at x " << toggleBounds.origin.x << ", window buttons from x " << buttonsBounds.origin.x << " width "
        << buttonsBounds.size.width;
    // Being apart would also allow a place to the left or below. With window buttons from x 12 and
    // 84 wide, the hide button must start at 96 or further right.
    EXPECT_GE(toggleBounds.origin.x, buttonsBounds.origin.x + buttonsBounds.size.width);

    // Taken before the click, to show afterwards that the click was not also handled as one on the
    // title bar.
    const int width = window.window().get_width(), height = window.window().get_height();
    ASSERT_TRUE(pointAtWidget(toggle, "click 1"));
    EXPECT_TRUE(waitUntil([&] { return !layout->areTabsVisible(); }, 5)) << "the click did not reach the hide button";
    // A change of the window's size could follow the hiding, so pending work runs before the size
    // is compared.
    test::settleMainLoop();
    EXPECT_FALSE(window.window().is_maximized());
    EXPECT_EQ(window.window().get_width(), width);
    EXPECT_EQ(window.window().get_height(), height);
}

TEST_F(WorkspaceCornerClicks, WhileTheTabsShowThePagesTopRightCornerTakesTheClick) {
    // Each round sets the arrangement first and makes a window of its own, so both are tested from
    // a fresh start.
    for (const auto kind : {BrowserTabLayout::sidebar, BrowserTabLayout::top}) {
        const char* name = kind == BrowserTabLayout::sidebar ? "sidebar" : "top tabs";
        BrowserSettings::shared().setTabLayout(kind);
        auto& window = windows.make();
        window.open(server.url("/corner"));
        ASSERT_TRUE(waitForLoad(*window.selectedTab(), server.url("/corner"))) << name;
        window.window().present();
        ASSERT_TRUE(waitForPaint(window.window())) << name;
        ASSERT_TRUE(window.layout().areTabsVisible()) << name;
        auto* view = window.selectedTab()->webView().view();
        ASSERT_TRUE(clickElement(view, "#corner", 1, false)) << name;
        // The title starts as "Corner" and becomes "clicked" in the button's own handler, so it
        // shows that the page got the click. An evaluation without a result does not compare equal
        // and is tried again.
        EXPECT_TRUE(waitUntil([&] { return evaluate(view, "document.title") == std::optional<std::string>("clicked"); }, 10))
            << name << ": the click did not reach the page";
        // The window's menu must stay closed: the click belongs to the page alone.
        EXPECT_FALSE(window.windowChrome().isMenuVisible()) << name;
        screenshotDisplay(std::string("page-corner-click-") + (kind == BrowserTabLayout::sidebar ? "sidebar" : "top"));
        // A menu that opened after all is put away before its window closes, and the main loop
        // then settles so that the next round does not start with the old window's work pending.
        if (auto* menu = window.windowChrome().menu()) menu->popdown();
        window.window().close();
        test::settleMainLoop();
    }
}

}  // namespace
}  // namespace quenmar::test
