// What a browser window connects between its arrangements and its menus, under the real pointer: the
// tab menus of a tab without an address and of the top strip, a double click on a top tab, and the main
// menu's title for showing or hiding the tabs.
#include <gtest/gtest.h>

#include "base/BrowserSettings.h"
#include "support/LoopbackServer.h"
#include "window/support/GtkTestSupport.h"
#include "window/workspace/sidebar/SidebarTabCells.h"
#include "workspace/toptabs/gtk/WorkspaceTopTabsLayout.h"
#include "../web/WebTestSupport.h"

namespace quenmar::test {
namespace {

void collectLabels(GMenuModel* model, std::vector<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* label = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) labels.push_back(label);
        g_free(label);
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            if (GMenuModel* child = g_menu_model_get_item_link(model, i, link)) {
                collectLabels(child, labels);
                g_object_unref(child);
            }
        }
    }
}

std::vector<std::string> labels(Gtk::PopoverMenu* menu) {
    std::vector<std::string> result;
    if (menu && menu->get_menu_model()) collectLabels(menu->get_menu_model()->gobj(), result);
    return result;
}

// The separators the open menu draws between its groups.
int shownSeparators(GtkWidget* widget) {
    int count = GTK_IS_SEPARATOR(widget) && gtk_widget_get_mapped(widget) ? 1 : 0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) count += shownSeparators(child);
    return count;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class WindowWiring : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/one", "/two"}) server.route(path, {200, "text/html", std::string("<title>") + (path + 1) + "</title>page"});
    }
    void TearDown() override { BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar); }
    // A window with two loaded tabs, the second selected.
    WorkspaceController& twoTabWindow() {
        auto& window = windows.make();
        for (const char* path : {"/one", "/two"}) {
            if (std::string(path) == "/two") window.newBrowserTab(false);
            window.open(server.url(path));
            EXPECT_TRUE(waitForLoad(*window.selectedTab(), server.url(path)));
        }
        window.window().present();
        EXPECT_TRUE(waitForPaint(window.window()));
        return window;
    }
    TopTabItem* topTab(WorkspaceController& window, std::size_t index) {
        auto* layout = dynamic_cast<WorkspaceTopTabsLayout*>(&window.layout());
        if (!layout) return nullptr;
        TopTabItem* item = nullptr;
        waitUntil([&] { return (item = layout->tabStrip().itemFor(window.tabs()[index]->id)) && item->get_mapped() && item->get_width() > 0; });
        return item;
    }

    LoopbackServer server;
    TestWindows windows;
};

TEST_F(WindowWiring, ATabWithoutAnAddressOffersOnlyTheCloseAndWindowItems) {
    auto& window = twoTabWindow();
    window.newBrowserTab(false);  // a fresh tab, nothing typed
    // Its quick open dims the whole window, the sidebar too: Escape puts it away first.
    if (window.quickOpen().isVisible()) ASSERT_TRUE(pressKeys(window.window(), "Escape"));
    ASSERT_TRUE(waitUntil([&] { return !window.quickOpen().isVisible(); }));
    std::vector<SidebarTabCell*> rows;
    ASSERT_TRUE(waitUntil([&] { return (rows = visibleTabCells(window.layout().view())).size() == 3; }));
    auto* fresh = rows.back();
    ASSERT_TRUE(pointAtWidget(*fresh, "click 3"));
    ASSERT_TRUE(waitUntil([&] { return fresh->contextMenu() && fresh->contextMenu()->get_visible(); }));
    const auto shown = labels(fresh->contextMenu());
    screenshotDisplay("sidebar-menu-of-a-tab-without-address");
    for (const char* absent : {"Reload", "Reload and", "Pin Tab", "Save This Link", "Duplicate Tab", "Unload", "Unload after", "Copy URL", "Make an App"})
        EXPECT_FALSE(contains(shown, absent)) << absent;
    for (const char* present : {"Close", "Close Other Tabs", "Close All Tabs", "Move Tab to New Window"})
        EXPECT_TRUE(contains(shown, present)) << present;
    fresh->contextMenu()->popdown();

    // A loaded tab keeps its page items.
    ASSERT_TRUE(pointAtWidget(*rows.front(), "click 3"));
    ASSERT_TRUE(waitUntil([&] { return rows.front()->contextMenu() && rows.front()->contextMenu()->get_visible(); }));
    EXPECT_TRUE(contains(labels(rows.front()->contextMenu()), "Reload"));
    rows.front()->contextMenu()->popdown();
}

TEST_F(WindowWiring, TheTopStripsTabMenuClosesTabsToTheRight) {
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    auto& window = twoTabWindow();
    auto* first = topTab(window, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pointAtWidget(*first, "click 3"));
    ASSERT_TRUE(waitUntil([&] { return first->contextMenu() && first->contextMenu()->get_visible(); }));
    const auto shown = labels(first->contextMenu());
    EXPECT_TRUE(contains(shown, "Close Tabs to the Right"));
    EXPECT_FALSE(contains(shown, "Close Tabs Below"));
    // Its groups stand apart as in the sidebar's menu of the same tab.
    ASSERT_TRUE(waitForPaint(*first->contextMenu()));
    // The menu lays out its items over its first frames.
    int topSeparators = 0;
    EXPECT_TRUE(waitUntil([&] { return (topSeparators = shownSeparators(GTK_WIDGET(first->contextMenu()->gobj()))) >= 4; }));
    screenshotDisplay("top-tab-menu-groups");
    first->contextMenu()->popdown();
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::sidebar);
    std::vector<SidebarTabCell*> rows;
    ASSERT_TRUE(waitUntil([&] { return (rows = visibleTabCells(window.layout().view())).size() == 2; }));
    ASSERT_TRUE(pointAtWidget(*rows.front(), "click 3"));
    ASSERT_TRUE(waitUntil([&] { return rows.front()->contextMenu() && rows.front()->contextMenu()->get_visible(); }));
    ASSERT_TRUE(waitForPaint(*rows.front()->contextMenu()));
    const int sidebarSeparators = shownSeparators(GTK_WIDGET(rows.front()->contextMenu()->gobj()));
    rows.front()->contextMenu()->popdown();
    EXPECT_GE(sidebarSeparators, 4);
    EXPECT_EQ(topSeparators, sidebarSeparators);
}

TEST_F(WindowWiring, ADoubleClickOnATopTabSelectsItAndEditsItsAddress) {
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    auto& window = twoTabWindow();
    auto* first = topTab(window, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pointAtWidget(*first, "click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(waitUntil([&] { return window.quickOpen().isVisible(); }, 5)) << "the double click did not open the address";
    EXPECT_EQ(window.selectedTab(), window.tabs()[0].get());
    screenshotDisplay("top-tab-double-click");
}

// With more tabs than fit, the strip shows the run that ends at the selected tab; selecting an earlier tab
// of that run shifts the strip, which took the tab from under the second click of a double click. The run
// waits for the double click.
TEST_F(WindowWiring, ADoubleClickOnATopTabThatShiftsTheStripStaysWithThatTab) {
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    auto& window = twoTabWindow();
    window.window().set_default_size(900, 500);
    // Loaded tabs, so that selecting one only changes what is shown.
    for (int i = 0; i < 10; ++i) window.openBackgroundTab(server.url("/one"), false);
    for (auto& tab : window.tabs()) {
        window.selectTab(*tab);
        auto* view = tab->webView().view();
        ASSERT_TRUE(waitUntil([&] {
            return !webkit_web_view_is_loading(view) && webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
        }));
    }
    auto* layout = dynamic_cast<WorkspaceTopTabsLayout*>(&window.layout());
    ASSERT_TRUE(layout);
    const auto shownX = [&](std::size_t index) -> std::optional<double> {
        auto* item = layout->tabStrip().itemFor(window.tabs()[index]->id);
        if (!item || !item->get_mapped() || !item->get_child_visible() || item->get_width() <= 0) return std::nullopt;
        double x = 0, y = 0;
        item->translate_coordinates(window.window(), 0, 0, x, y);
        return x;
    };
    const auto strip = [&] {
        std::string shown;
        for (std::size_t i = 0; i < window.tabs().size(); ++i)
            if (auto x = shownX(i)) shown += std::to_string(i) + "@" + std::to_string(int(*x)) + " ";
        return shown;
    };
    // The first tab of the run that ends at the last (selected) one.
    std::optional<std::size_t> first;
    ASSERT_TRUE(waitUntil([&] {
        first.reset();
        for (std::size_t i = 0; i < window.tabs().size() && !first; ++i)
            if (shownX(i)) first = i;
        return first && *first > 2 && shownX(window.tabs().size() - 1);
    })) << "the strip does not overflow: " << strip();
    ASSERT_FALSE(window.quickOpen().isVisible());
    const auto before = *shownX(*first);
    auto* target = window.tabs()[*first].get();
    ASSERT_TRUE(pointAtWidget(*layout->tabStrip().itemFor(target->id), "click --repeat 2 --delay 150 1"));
    EXPECT_TRUE(waitUntil([&] { return window.quickOpen().isVisible(); }, 5)) << "the double click did not open the address";
    EXPECT_EQ(window.selectedTab(), target) << strip();
    // Then the run follows the selection.
    EXPECT_TRUE(waitUntil([&] { return shownX(*first).value_or(before) != before; }, 5)) << "the strip did not shift: " << strip();
}

TEST_F(WindowWiring, TheMainMenusTabsItemSaysWhatItWillDo) {
    auto menubar = Gio::Menu::create();
    auto view = Gio::Menu::create();
    view->append("Show or Hide Sidebar", "win.toggleTabSidebar");
    menubar->append_submenu("View", view);
    testApplication().set_menubar(menubar);
    auto title = [&] {
        gchar* label = nullptr;
        g_menu_model_get_item_attribute(G_MENU_MODEL(view->gobj()), 0, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        std::string text = label ? label : "";
        g_free(label);
        return text;
    };
    auto& window = twoTabWindow();
    // The title says what the item does; a check mark beside "Hide Sidebar" would say the opposite.
    auto action = window.window().lookup_action("toggleTabSidebar");
    ASSERT_TRUE(action);
    EXPECT_EQ(g_action_get_state_type(action->gobj()), nullptr) << "a stateful action draws a check mark";
    ASSERT_TRUE(pressKeys(window.window(), "shift"));  // the window in front
    EXPECT_TRUE(waitUntil([&] { return title() == "Hide Sidebar"; }, 5)) << title();
    window.window().activate_action("win.toggleTabSidebar");
    EXPECT_TRUE(waitUntil([&] { return title() == "Show Sidebar"; }, 5)) << title();
    BrowserSettings::shared().setTabLayout(BrowserTabLayout::top);
    EXPECT_TRUE(waitUntil([&] { return title() == "Show Top Tabs"; }, 5)) << title();
    window.window().activate_action("win.toggleTabSidebar");
    EXPECT_TRUE(waitUntil([&] { return title() == "Hide Top Tabs"; }, 5)) << title();
    testApplication().set_menubar(nullptr);
}

TEST_F(WindowWiring, APrivateTabsRowSaysSoInItsTooltip) {
    auto& window = twoTabWindow();
    window.newBrowserTab(true);
    std::vector<SidebarTabCell*> rows;
    ASSERT_TRUE(waitUntil([&] { return (rows = visibleTabCells(window.layout().view())).size() == 3; }));
    auto* privateRow = rows.back();
    ASSERT_TRUE(pointAtWidget(*privateRow, "sleep 1"));  // the pointer rests on the row
    EXPECT_TRUE(waitUntil([&] { return privateRow->get_tooltip_text() == "Private tab"; }, 5))
        << privateRow->get_tooltip_text();
    screenshotDisplay("sidebar-private-row-tooltip");
}

}  // namespace
}  // namespace quenmar::test
