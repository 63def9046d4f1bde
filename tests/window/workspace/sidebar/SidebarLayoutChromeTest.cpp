// The sidebar arrangement as real widgets in a window, driven by the real pointer: the divider drag
// with its remembered width and collapse, the floating controls over a page without tabs, and the
// border ring's share of the clicks.
#include <gtest/gtest.h>

#include "workspace/chrome/ChromeRules.h"

#include "base/BrowserSettings.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"
#include "../chrome/ChromeInput.h"

namespace quenmar::test {
namespace {

class SidebarLayoutChromeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureWebEnvironment();
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>()));
        settings = Gtk::Settings::get_default();
        animations = settings->property_gtk_enable_animations().get_value();
        window = std::make_unique<Gtk::Window>();
        pageBox = std::make_unique<Gtk::Box>();
        layout = std::make_unique<SidebarWorkspaceLayout>();
        auto& page = *pageBox;
        page.set_name("test-page");
        auto click = Gtk::GestureClick::create();
        click->signal_pressed().connect([this](int, double x, double) { pagePresses.push_back(x); });
        page.add_controller(click);
        layout->attach(page);
        layout->onSidebarHidden = [this] { ++hiddenReports; };
        window->set_child(layout->view());
        window->set_default_size(1000, 700);
        WorkspacePresentation presentation;
        for (const char* title : {"First", "Second", "Third"}) {
            WorkspaceTabSummary tab;
            tab.id = makeUuid();
            tab.title = title;
            presentation.tabs.push_back(tab);
        }
        presentation.selectedID = presentation.tabs[1].id;
        layout->apply(presentation);
        layout->setTabsVisible(true);
    }
    void TearDown() override {
        settings->property_gtk_enable_animations().set_value(animations);
        window->destroy();
        layout.reset();
        pageBox.reset();
        window.reset();
        BrowserSettings::setShared(nullptr);
    }
    void show() {
        ASSERT_TRUE(xdotool("mousemove 1270 1010"));  // away from where the window maps
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitForPaint(*window));
        settleMainLoop();
    }
    double pageX() {
        double x = 0, y = 0;
        pageBox->translate_coordinates(*window, 0, 0, x, y);
        return x;
    }
    // Presses on the divider and drags it to x (window coordinates) with the real pointer.
    bool dragDivider(double toX) {
        auto& split = layout->splitView();
        double x = 0, y = 0;
        split.translate_coordinates(*window, split.paneFrames().sidebarWidth, 300, x, y);
        return xdotool(moveTo(*window, x, y) + " mousedown 1 " + moveTo(*window, x + (toX - x) / 2, y) + " sleep 0.1 " +
                       moveTo(*window, toX, y) + " sleep 0.1 mouseup 1");
    }
    bool pointerTo(double x, double y) { return xdotool(moveTo(*window, x, y)); }

    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Box> pageBox;
    std::unique_ptr<SidebarWorkspaceLayout> layout;
    std::vector<double> pagePresses;
    int hiddenReports = 0;
    Glib::RefPtr<Gtk::Settings> settings;
    bool animations = true;
};

TEST_F(SidebarLayoutChromeTest, ThePageStartsRightOfTheSidebarInsideTheRing) {
    show();
    auto& panel = layout->panel();
    ASSERT_TRUE(waitUntil([&] { return panel.tabsList().count() == 3 && panel.get_mapped(); }));
    EXPECT_EQ(panel.tabsList().selectedRow(), 1);
    // The chrome brings the window's buttons: no title bar.
    EXPECT_FALSE(window->get_decorated());
    EXPECT_TRUE(layout->chrome().windowControls().get_mapped());
    EXPECT_EQ(layout->splitView().paneFrames(), (split_view::PaneFrames{272, 1, 273, 1000 - 16 - 273}));
    EXPECT_EQ(pageX(), 8 + 273);
    EXPECT_EQ(pageBox->get_height(), 700 - 16);
    screenshotDisplay("sidebar-layout-three-tabs");

    // A transparent border gives the page the whole height, and the window's size follows the page's.
    layout->updateWindowState(false, false, true);
    EXPECT_TRUE(waitUntil([&] { return pageBox->get_height() == 700; }));
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{1073, 600}));
    layout->updateWindowState(false, false, false);
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{1089, 616}));
    layout->setTabsVisible(false);
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{816, 616}));
}

TEST_F(SidebarLayoutChromeTest, DraggingTheDividerResizesRemembersAndCollapses) {
    show();
    auto& split = layout->splitView();
    ASSERT_TRUE(dragDivider(8 + 330));
    EXPECT_TRUE(waitUntil([&] { return split.paneFrames().sidebarWidth == 330 && !split.isDraggingDivider(); }))
        << split.paneFrames().sidebarWidth;
    EXPECT_TRUE(waitUntil([&] { return pageX() == 8 + 331; }));
    EXPECT_EQ(split.sidebarWidth(), 330);

    // Hidden and shown again: the dragged width comes back.
    layout->setTabsVisible(false);
    EXPECT_EQ(hiddenReports, 1);
    EXPECT_TRUE(waitUntil([&] { return pageX() == 8; }));
    layout->setTabsVisible(true);
    EXPECT_TRUE(waitUntil([&] { return pageX() == 8 + 331; }));

    // Too far right stops at the largest width.
    ASSERT_TRUE(dragDivider(8 + 700));
    EXPECT_TRUE(waitUntil([&] { return split.paneFrames().sidebarWidth == 400 && !split.isDraggingDivider(); }));
    ASSERT_TRUE(dragDivider(8 + 330));
    EXPECT_TRUE(waitUntil([&] { return split.paneFrames().sidebarWidth == 330 && !split.isDraggingDivider(); }));

    // To the far left: the sidebar collapses, and the next show has the width from before the drag.
    ASSERT_TRUE(dragDivider(10));
    EXPECT_TRUE(waitUntil([&] { return !layout->areTabsVisible() && !split.isDraggingDivider(); }));
    EXPECT_EQ(hiddenReports, 2);
    EXPECT_TRUE(waitUntil([&] { return pageX() == 8; }));
    EXPECT_TRUE(layout->chrome().state().areTabsVisible == false);
    layout->setTabsVisible(true);
    EXPECT_TRUE(waitUntil([&] { return pageX() == 8 + 331; }));
    EXPECT_EQ(split.sidebarWidth(), 330);
}

TEST_F(SidebarLayoutChromeTest, FloatingControlsShowNearThePointerWhileTheSidebarIsHidden) {
    struct Case {
        const char* name;
        bool animations;
    };
    for (const auto& c : {Case{"animated", true}, Case{"animations off", false}}) {
        SCOPED_TRACE(c.name);
        settings->property_gtk_enable_animations().set_value(c.animations);
        if (!window->get_mapped()) show();
        layout->setTabsVisible(false);
        auto& chrome = layout->chrome();
        auto& menu = chrome.floatingControls();
        ASSERT_TRUE(pointerTo(500, 400));
        settleMainLoop();
        EXPECT_FALSE(menu.get_visible());
        EXPECT_FALSE(chrome.sidebarGlass().get_visible());

        // The top of the page, over its centre: the menu shows at once.
        ASSERT_TRUE(pointerTo(500, 12));
        ASSERT_TRUE(waitUntil([&] { return menu.get_visible() && menu.get_opacity() == 1.0; }));
        EXPECT_TRUE(chrome.menuButton().get_sensitive());
        // Away again: it stays for the hide delay, then goes.
        const gint64 away = g_get_monotonic_time();
        ASSERT_TRUE(pointerTo(500, 400));
        ASSERT_TRUE(waitUntil([&] { return !menu.get_visible(); }));
        EXPECT_GE(g_get_monotonic_time() - away, static_cast<gint64>(chrome::kHideDelay * G_USEC_PER_SEC));
        EXPECT_EQ(menu.get_opacity(), 0.0);

        // Coming back before the delay is over keeps it.
        ASSERT_TRUE(pointerTo(500, 12));
        ASSERT_TRUE(waitUntil([&] { return menu.get_visible(); }));
        ASSERT_TRUE(xdotool(moveTo(*window, 500, 400) + " " + moveTo(*window, 500, 12)));
        letTimePass(0.6);  // past the hiding delay: the menu must stay
        EXPECT_TRUE(menu.get_visible());

        // The left edge halfway down: the sidebar button, which shows the sidebar again.
        ASSERT_TRUE(pointerTo(12, 350));
        ASSERT_TRUE(waitUntil([&] { return chrome.sidebarGlass().get_visible() && chrome.sidebarButton().get_sensitive(); }));
        EXPECT_FALSE(menu.get_visible() && chrome.state().isHoveringMenu);
        // A press goes where the pointer last moved: a user reaching for the button moves on to it.
        ASSERT_TRUE(xdotool("mousemove_relative 1 0 click 1"));
        EXPECT_TRUE(waitUntil([&] { return layout->areTabsVisible(); }));
        // With the sidebar shown no floating control shows.
        EXPECT_TRUE(waitUntil([&] { return !chrome.sidebarGlass().get_visible() && !menu.get_visible(); }));
    }
}

TEST_F(SidebarLayoutChromeTest, TheRingDragsTheWindowOnlyWhileItIsDrawn) {
    show();
    layout->setTabsVisible(false);
    // Inside the ring the page gets the press; on the ring it does not.
    ASSERT_TRUE(xdotool(moveTo(*window, 995, 350) + " click 1"));
    settleMainLoop();
    EXPECT_TRUE(pagePresses.empty());
    ASSERT_TRUE(xdotool(moveTo(*window, 985, 350) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return pagePresses.size() == 1; }));

    // With a transparent border there is no ring: the page's own edge (a scroll bar, say) gets the press.
    layout->updateWindowState(false, false, true);
    ASSERT_TRUE(waitUntil([&] { return pageBox->get_width() == 1000; }));
    ASSERT_TRUE(xdotool(moveTo(*window, 995, 350) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return pagePresses.size() == 2; }));
    EXPECT_NEAR(pagePresses.back(), 995, 1);
}

}  // namespace
}  // namespace quenmar::test
