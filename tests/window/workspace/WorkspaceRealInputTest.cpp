// Workspace windows under real pointer and key input: tab rows clicked in quick succession, in any order; the
// corner controls of an app window; find in page typed into its field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

#include "../support/GtkTestSupport.h"
#include "support/LoopbackServer.h"
#include "../web/WebTestSupport.h"
#include "chrome/ChromeInput.h"
#include "sidebar/SidebarTabCells.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar::test {
namespace {

std::vector<Gtk::Widget*> widgetsNamed(Gtk::Widget& root, const std::string& name) {
    std::vector<Gtk::Widget*> found;
    std::vector<Gtk::Widget*> pending{&root};
    while (!pending.empty()) {
        auto* widget = pending.back();
        pending.pop_back();
        if (widget->get_name().raw() == name) found.push_back(widget);
        for (auto* child = widget->get_last_child(); child; child = child->get_prev_sibling()) pending.push_back(child);
    }
    return found;
}

std::vector<Gtk::Widget*> tabRows(Gtk::Widget& root) {
    auto cells = visibleTabCells(root);
    return {cells.begin(), cells.end()};
}

struct ScreenPoint {
    int x, y;
};

// A point of the widget, in the coordinates xdotool takes relative to the window.
std::optional<ScreenPoint> windowPoint(Gtk::Window& window, Gtk::Widget& widget, double x, double y) {
    graphene_point_t inWidget = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), inWindow;
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window.gobj()), &inWidget, &inWindow)) return std::nullopt;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &offsetX, &offsetY);
    return ScreenPoint{static_cast<int>(inWindow.x + offsetX), static_cast<int>(inWindow.y + offsetY)};
}

std::string windowID(Gtk::Window& window) {
    auto* surface = window.get_surface() ? window.get_surface()->gobj() : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return "";
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

TEST(TabListPointer, TwoHundredRandomClicksAmongTenRowsSelectTheLastClickedTabAndNeverCrash) {
    LoopbackServer server;
    TestWindows windows;
    auto& window = windows.make();
    for (int i = 0; i < 10; ++i) {
        const auto path = "/tab" + std::to_string(i);
        server.route(path, {200, "text/html", "<title>Tab " + std::to_string(i) + "</title>tab"});
        if (i > 0) window.newBrowserTab(false);
        window.open(server.url(path));
    }
    window.window().present();
    ASSERT_TRUE(waitUntil([&] { return tabRows(window.window()).size() == 10 && window.window().get_mapped(); }));

    // Rows are clicked where they stand once the panel has placed them: each centre picks its own row (rows
    // that still stand under the floating toolbar would send the clicks elsewhere).
    std::vector<ScreenPoint> centres;
    ASSERT_TRUE(waitUntil([&] {
        centres.clear();
        for (auto* row : tabRows(window.window())) {
            graphene_point_t inRow = GRAPHENE_POINT_INIT(30.f, static_cast<float>(row->get_height() / 2.0)), inWindow;
            if (!gtk_widget_compute_point(row->gobj(), GTK_WIDGET(window.window().gobj()), &inRow, &inWindow)) return false;
            auto* picked = window.window().pick(inWindow.x, inWindow.y);
            if (!picked || !(picked == row || picked->is_ancestor(*row))) return false;
            centres.push_back(*windowPoint(window.window(), *row, 30, row->get_height() / 2.0));
        }
        return centres.size() == 10;
    }));
    const auto xid = windowID(window.window());
    ASSERT_FALSE(xid.empty());

    std::mt19937 random(27);
    std::uniform_int_distribution<std::size_t> pick(0, centres.size() - 1);
    std::size_t last = 0;
    for (int batch = 0; batch < 4; ++batch) {
        std::ostringstream clicks;
        for (int i = 0; i < 50; ++i) {
            // Never the same row twice running: two quick clicks on a row are a double click, which edits
            // its address in quick open, and quick open dims the window until the next click puts it away.
            std::size_t next = pick(random);
            while (next == last) next = pick(random);
            last = next;
            clicks << "mousemove --window " << xid << ' ' << centres[last].x << ' ' << centres[last].y
                   << " click 1 sleep 0.04 ";
        }
        ASSERT_TRUE(xdotool(clicks.str(), 60));
    }
    const auto& expected = window.tabs()[last];
    EXPECT_TRUE(waitUntil([&] { return window.selectedTab() == expected.get(); }))
        << "the tab of the last row clicked ends selected: row " << last << " at " << centres[last].x << "," << centres[last].y
        << ", selected " << window.selectedTab()->title() << ", expected " << expected->title();
    screenshotDisplay("tab-list-after-clicks");
    EXPECT_EQ(tabRows(window.window()).size(), 10u);
}

// The visible page as the engine paints it, selection included; how many pixels are close to the colour.
int pixelsNear(WebKitWebView* view, guint8 red, guint8 green, guint8 blue) {
    struct State {
        GdkTexture* texture = nullptr;
        bool done = false;
    } state;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<State*>(data);
            state->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            state->done = true;
        },
        &state);
    waitUntil([&] { return state.done; }, 10);
    if (!state.texture) return -1;
    const int width = gdk_texture_get_width(state.texture), height = gdk_texture_get_height(state.texture);
    std::vector<guint8> pixels(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(state.texture, pixels.data(), static_cast<gsize>(width) * 4);  // B, G, R, A
    g_object_unref(state.texture);
    int count = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        count += std::abs(pixels[i + 2] - red) < 12 && std::abs(pixels[i + 1] - green) < 12 && std::abs(pixels[i] - blue) < 12;
    return count;
}

TEST(FindBarKeys, TypedTextShowsHowManyMatchesThePageHoldsAndTheCurrentOneStandsOut) {
    LoopbackServer server;
    server.route("/text", {200, "text/html",
                           "<title>Fruit</title><body style='font-size:40px'>apple banana Apple cherry APPLE pear</body>"});
    TestWindows windows;
    auto& window = windows.make();
    auto& tab = *window.selectedTab();
    window.open(server.url("/text"));
    ASSERT_TRUE(waitForLoad(tab, server.url("/text")));
    window.window().present();
    ASSERT_TRUE(waitUntil([&] { return window.window().get_mapped(); }));
    window.showFind();
    auto& find = tab.findController();
    ASSERT_TRUE(find.session().isBarVisible());
    const int orangeBefore = pixelsNear(tab.webView().view(), 0xff, 0x96, 0x32);

    ASSERT_TRUE(xdotool("windowfocus --sync " + windowID(window.window()) + " type --delay 40 apple", 15));
    EXPECT_TRUE(waitUntil([&] { return find.statusLabel().get_text() == "3 matches"; }, 10))
        << "status: \"" << find.statusLabel().get_text() << "\"";
    EXPECT_EQ(find.searchField().get_text(), "apple") << "every key reached the field";
    EXPECT_TRUE(waitUntil([&] { return pixelsNear(tab.webView().view(), 0xff, 0x96, 0x32) > orangeBefore + 100; }, 10, 0.2))
        << "the current match is painted boldly";
    screenshotDisplay("find-in-page-current-match");

    // Return steps on; the count stays.
    ASSERT_TRUE(xdotool("key Return", 10));
    letTimePass(0.5);  // the step has had time to land: nothing shows that it did, and the count must not change
    EXPECT_EQ(find.statusLabel().get_text(), "3 matches");
    ASSERT_TRUE(xdotool("type --delay 40 zz", 10));
    EXPECT_TRUE(waitUntil([&] { return find.statusLabel().get_text() == "Not found"; }, 10));
    // Escape closes the bar, and the page no longer shows the strong colour.
    ASSERT_TRUE(xdotool("key Escape", 10));
    EXPECT_TRUE(waitUntil([&] { return !find.session().isBarVisible(); }, 5));
    EXPECT_TRUE(waitUntil([&] { return pixelsNear(tab.webView().view(), 0xff, 0x96, 0x32) <= orangeBefore; }, 10, 0.2));
}

TEST(AppWindowCorner, TheWindowButtonsLeaveTheWorkspaceMenuButtonUncoveredAndClickable) {
    TestWindows windows;
    auto& window = windows.make();
    auto item = std::make_shared<QMItem>("CCCCCCCC-0000-4000-8000-0000000000C0", "url", "http://127.0.0.1:9/");
    window.configureAsApp(item, "Notes.app");
    window.window().present();
    auto menuButtons = widgetsNamed(window.window(), "workspace-menu-button");
    auto windowButtons = widgetsNamed(window.window(), "app-window-controls");
    ASSERT_EQ(menuButtons.size(), 1u);
    ASSERT_EQ(windowButtons.size(), 1u);
    auto& menuButton = *menuButtons[0];
    ASSERT_TRUE(waitUntil([&] { return window.window().get_mapped() && menuButton.get_width() > 0 && windowButtons[0]->get_width() > 0; }));
    ASSERT_TRUE(waitForPaint(window.window()));
    screenshotDisplay("app-window-corner");

    graphene_rect_t menuBounds, buttonsBounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(menuButton.gobj(), GTK_WIDGET(window.window().gobj()), &menuBounds));
    ASSERT_TRUE(gtk_widget_compute_bounds(windowButtons[0]->gobj(), GTK_WIDGET(window.window().gobj()), &buttonsBounds));
    EXPECT_FALSE(graphene_rect_intersection(&menuBounds, &buttonsBounds, nullptr))
        << "menu button at " << menuBounds.origin.x << "," << menuBounds.origin.y << " size " << menuBounds.size.width
        << ", window buttons at " << buttonsBounds.origin.x << "," << buttonsBounds.origin.y << " size " << buttonsBounds.size.width;

    // The real pointer on the menu button reaches it, not a window button above it.
    const auto centre = windowPoint(window.window(), menuButton, menuButton.get_width() / 2.0, menuButton.get_height() / 2.0);
    ASSERT_TRUE(centre);
    ASSERT_TRUE(xdotool("mousemove --window " + windowID(window.window()) + " " + std::to_string(centre->x) + " " +
                               std::to_string(centre->y) + " click 1",
                           10));
    EXPECT_TRUE(waitUntil([&] { return window.windowChrome().isMenuVisible(); }, 5));
    EXPECT_TRUE(window.window().get_visible()) << "the click closed the window instead";
    screenshotDisplay("app-window-corner-menu-open");
    if (auto* menu = window.windowChrome().menu()) menu->popdown();
}

}  // namespace
}  // namespace quenmar::test
