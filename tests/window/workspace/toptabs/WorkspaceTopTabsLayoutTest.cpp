// The top-tabs arrangement as real widgets in a window: the strip along the top edge over the chrome,
// the page below it inside the ring, the window's buttons before the toolbar, and hiding the strip.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/MemorySettingsStorage.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsLayout.h"
#include "../../support/GtkTestSupport.h"
#include "../../web/WebTestSupport.h"
#include "../chrome/ChromeInput.h"

namespace quenmar::test {
namespace {

// Records what the arrangement reports.
class RecordedActions final : public WorkspaceViewLayoutActions {
public:
    void selectTab(const std::string& id) override { calls.push_back("select " + id); }
    void reselectTab(const std::string& id) override { calls.push_back("reselect " + id); }
    void closeTab(const std::string& id) override { calls.push_back("close " + id); }
    void newTab() override { calls.push_back("new"); }
    void reorderTab(const std::string& id, long index) override { calls.push_back("reorder " + id + " " + std::to_string(index)); }
    void reorderSidebarTab(const std::string& id, std::size_t) override { calls.push_back("sidebar reorder " + id); }
    void moveTabToNewWindow(const std::string& id) override { calls.push_back("move " + id); }
    void duplicateTab(const std::string& id) override { calls.push_back("duplicate " + id); }
    void tabsVisibilityChanged(bool visible) override { calls.push_back(visible ? "shown" : "hidden"); }
    void showExtensions() override { calls.push_back("extensions"); }
    Glib::RefPtr<Gio::MenuModel> menuForTab(const std::string&) override { return nullptr; }

    std::vector<std::string> calls;
};

class WorkspaceTopTabsLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureWebEnvironment();
        BrowserSettings::setShared(std::make_unique<BrowserSettings>(std::make_shared<MemorySettingsStorage>()));
        window = std::make_unique<Gtk::Window>();
        page = std::make_unique<Gtk::Box>();
        page->set_name("test-page");
        layout = std::make_unique<WorkspaceTopTabsLayout>();
        layout->attach(*page);
        layout->setActions(&actions);
        window->set_child(layout->view());
        window->set_default_size(1000, 700);
        for (const char* title : {"First", "Second", "Third", "Fourth"}) {
            WorkspaceTabSummary tab;
            tab.id = title;
            tab.title = title;
            presentation.tabs.push_back(tab);
        }
        presentation.selectedID = "Second";
        layout->apply(presentation);
    }
    void TearDown() override {
        window->destroy();
        layout.reset();
        page.reset();
        window.reset();
        BrowserSettings::setShared(nullptr);
    }
    void show() {
        ASSERT_TRUE(xdotool("mousemove 1270 1010"));  // away from where the window maps
        window->present();
        ASSERT_TRUE(waitUntil([&] { return window->get_mapped() && !xidOf(*window).empty(); }, 5));
        ASSERT_TRUE(waitUntil([&] { return strip().itemFor("First") && strip().itemFor("First")->get_width() > 0; }, 5));
        ASSERT_TRUE(waitForPaint(*window));
        settleMainLoop();
    }
    WorkspaceTopTabsView& strip() { return layout->tabStrip(); }
    // A widget's frame in the window.
    Gdk::Rectangle frameOf(Gtk::Widget& widget) {
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &r)) return {};
        return Gdk::Rectangle(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
    }
    bool frameIs(Gtk::Widget& widget, const Gdk::Rectangle& expected) {
        return waitUntil([&] { return frameOf(widget) == expected; }, 5);
    }

    RecordedActions actions;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<Gtk::Box> page;
    std::unique_ptr<WorkspaceTopTabsLayout> layout;
    WorkspacePresentation presentation;
};

TEST_F(WorkspaceTopTabsLayoutTest, ThePageSitsBelowTheStripInsideTheRing) {
    show();
    // The chrome brings the window's buttons: no title bar; they show while the strip does.
    EXPECT_FALSE(window->get_decorated());
    auto& controls = layout->chrome().windowControls();
    EXPECT_TRUE(controls.get_mapped());
    EXPECT_EQ(controls.get_opacity(), 1);
    EXPECT_EQ(frameOf(strip()), Gdk::Rectangle(0, 0, 1000, 52));
    EXPECT_EQ(frameOf(*page), Gdk::Rectangle(8, 52, 984, 700 - 52 - 8));
    EXPECT_EQ(strip().visibleTabIDs(), (std::vector<std::string>{"First", "Second", "Third", "Fourth"}));

    // The toolbar starts after the window's buttons, and a press on them reaches them, not the strip.
    const auto buttons = frameOf(controls);
    EXPECT_GT(frameOf(strip().backButton()).get_x(), buttons.get_x() + buttons.get_width());
    auto* picked = window->pick(buttons.get_x() + 10, buttons.get_y() + buttons.get_height() / 2.0);
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(picked == &controls || picked->is_ancestor(controls)) << picked->get_name();
    // Empty strip space is the strip's own: it drags the window.
    const auto newTab = frameOf(strip().newTabButton()), extensions = frameOf(strip().extensionsButton());
    ASSERT_LE(newTab.get_x() + newTab.get_width() + 4, extensions.get_x());
    EXPECT_EQ(window->pick(newTab.get_x() + newTab.get_width() + 2, 26), &strip());
    screenshotDisplay("top-tabs-layout-four-tabs");

    // A transparent border gives the page the whole width and everything below the strip.
    layout->updateWindowState(false, false, true);
    EXPECT_TRUE(frameIs(*page, Gdk::Rectangle(0, 52, 1000, 700 - 52)));
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{800, 652}));
    layout->updateWindowState(false, false, false);
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{816, 660}));

    // Hidden, the strip gives its band back to the page, and the window's buttons hide with it.
    layout->setTabsVisible(false);
    EXPECT_FALSE(strip().get_visible());
    EXPECT_TRUE(frameIs(*page, Gdk::Rectangle(8, 8, 984, 700 - 16)));
    EXPECT_EQ(controls.get_opacity(), 0);
    EXPECT_EQ(layout->windowContentSize({800, 600}), (LayoutSize{816, 616}));
    EXPECT_FALSE(layout->extensionsAnchor().has_value());
    EXPECT_FALSE(layout->iconAnchor("First").has_value());
    EXPECT_EQ(layout->downloadsAnchor()->widget, &layout->chrome().menuButton());
    EXPECT_EQ(layout->savedLinkIconAnchor("")->widget, &layout->chrome().menuButton());
    layout->setTabsVisible(false);  // no change: no report
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"hidden"}));
    screenshotDisplay("top-tabs-layout-hidden");

    layout->setTabsVisible(true);
    EXPECT_TRUE(frameIs(*page, Gdk::Rectangle(8, 52, 984, 700 - 60)));
    EXPECT_TRUE(waitUntil([&] { return layout->iconAnchor("First").has_value(); }, 5));
    EXPECT_EQ(layout->iconAnchor("First")->widget, &strip());
    EXPECT_EQ(layout->extensionsAnchor()->widget, &strip().extensionsButton());
    EXPECT_EQ(layout->savedLinkIconAnchor("")->widget, &strip());
    EXPECT_EQ(actions.calls.back(), "shown");
}

TEST_F(WorkspaceTopTabsLayoutTest, TheStripsGesturesReachTheActions) {
    show();
    auto& first = *strip().itemFor("First");
    ASSERT_TRUE(xdotool(moveTo(first, first.get_width() / 2.0, 20) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return !actions.calls.empty(); }, 5));
    auto& selected = *strip().itemFor("Second");
    ASSERT_TRUE(xdotool(moveTo(selected, selected.get_width() / 2.0, 20) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return actions.calls.size() == 2; }, 5));
    auto& newTab = strip().newTabButton();
    ASSERT_TRUE(xdotool(moveTo(newTab, newTab.get_width() / 2.0, newTab.get_height() / 2.0) + " click 1"));
    EXPECT_TRUE(waitUntil([&] { return actions.calls.size() == 3; }, 5));
    // The close button shows under the pointer and closes its tab.
    auto& third = *strip().itemFor("Third");
    ASSERT_TRUE(xdotool(moveTo(third, third.get_width() / 2.0, 20)));
    ASSERT_TRUE(waitUntil([&] { return third.closeButton().get_child_visible() && third.closeButton().get_mapped(); }, 5));
    auto& close = third.closeButton();
    // Aimed once it stands still and clicked once it shows the pointer over it: on a busy machine the strip
    // may still be laying out the hovered tab, and a click aimed before lands on the tab.
    ASSERT_TRUE(waitUntilStill(close));
    ASSERT_TRUE(xdotool(moveTo(close, close.get_width() / 2.0, close.get_height() / 2.0)));
    ASSERT_TRUE(waitUntil([&] { return (close.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT; }, 5));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(waitUntil([&] { return actions.calls.size() == 4; }, 5));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"select First", "reselect Second", "new", "close Third"}));
}

TEST_F(WorkspaceTopTabsLayoutTest, HidingTheStripDuringATabDragPutsTheTabBack) {
    show();
    auto& fourth = *strip().itemFor("Fourth");
    const auto before = frameOf(fourth);
    std::string drag = moveTo(fourth, fourth.get_width() / 2.0, 20) + " mousedown 1";
    for (int step = 1; step <= 12; ++step) drag += " sleep 0.02 " + moveTo(fourth, fourth.get_width() / 2.0 - step * 25, 20);
    ASSERT_TRUE(xdotool(drag));
    ASSERT_TRUE(waitUntil([&] { return strip().isReordering(); }, 5));
    layout->setTabsVisible(false);
    EXPECT_FALSE(strip().isReordering());
    ASSERT_TRUE(xdotool("mouseup 1"));
    letTimePass(0.2);  // the release has arrived: no reorder may follow
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"hidden"}));  // no reorder, one report
    layout->setTabsVisible(true);
    EXPECT_TRUE(frameIs(fourth, before));
    EXPECT_EQ(fourth.get_opacity(), 1);
}

}  // namespace
}  // namespace quenmar::test
