// The workspace menu of a real window, opened and used with the pointer: its toggles show their state.
#include <gtest/gtest.h>

#include <functional>

#include "base/BrowserSettings.h"
#include "workspace/sidebar/gtk/SidebarWorkspaceLayout.h"
#include "window/support/GtkTestSupport.h"
#include "window/workspace/chrome/ChromeInput.h"
#include "../web/WebTestSupport.h"

#include <gdk/x11/gdkx.h>  // last: its macros clash with the headers above

namespace quenmar::test {
namespace {

// "mousemove --window <xid> x y" to the centre of the widget, in the surface of the widget's own window or popover.
std::string pointAt(GtkWidget* widget) {
    auto* native = gtk_widget_get_native(widget);
    graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(widget) / 2),
                                                  static_cast<float>(gtk_widget_get_height(widget) / 2));
    graphene_point_t inNative;
    if (!native || !gtk_widget_compute_point(widget, GTK_WIDGET(native), &centre, &inNative)) return "";
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    auto* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return "";
    return "mousemove --window " + std::to_string(gdk_x11_surface_get_xid(surface)) + " " +
           std::to_string(static_cast<int>(inNative.x + offsetX)) + " " + std::to_string(static_cast<int>(inNative.y + offsetY));
}

// The menu's row with the text, as the popover shows it.
GtkWidget* menuRow(GtkWidget* widget, const std::string& text) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text") && g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "active") &&
        gtk_widget_get_mapped(widget)) {
        gchar* shown = nullptr;
        g_object_get(widget, "text", &shown, nullptr);
        const bool same = shown && text == shown;
        g_free(shown);
        if (same) return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (auto* found = menuRow(child, text)) return found;
    return nullptr;
}

bool isChecked(GtkWidget* row) {
    gboolean active = FALSE;
    g_object_get(row, "active", &active, nullptr);
    return active;
}

TEST(WorkspaceMenuState, ShowTabsAndTransparentBorderAreCheckedWhileInEffect) {
    TestWindows windows;
    auto& window = windows.make();
    window.showWindow();
    ASSERT_TRUE(waitForPaint(window.window()));
    auto* layout = dynamic_cast<SidebarWorkspaceLayout*>(&window.layout());
    ASSERT_TRUE(layout);
    // With the tabs shown no button floats over the page: the menu comes from the window's action (the menu
    // bar's way). With them hidden the pointer at the page's top brings the floating button, which opens it.
    auto openMenu = [&]() -> GtkWidget* {
        if (window.layout().areTabsVisible()) {
            window.windowMenu().showWorkspaceMenu();
        } else {
            auto& chrome = layout->chrome();
            // The tabs just went: the page area, and the button over it, take their new place at the window's
            // next layout. A person aims at the button where it is drawn, so the pointer waits for that too.
            if (!waitUntilStill(chrome)) return nullptr;
            if (!xdotool(moveTo(chrome, chrome.get_width() / 2.0, 12))) return nullptr;
            if (!waitUntil([&] { return chrome.floatingControls().get_visible() && chrome.menuButton().get_sensitive(); }, 5)) return nullptr;
            if (!waitUntilStill(chrome.menuButton())) return nullptr;
            // A press goes where the pointer last moved: the pointer moves on to the button, as a user's does.
            if (!xdotool(pointAt(GTK_WIDGET(chrome.menuButton().gobj())) + " mousemove_relative 1 0 sleep 0.2 click 1")) return nullptr;
        }
        if (!waitUntil([&] { return window.windowChrome().isMenuVisible(); }, 5)) return nullptr;
        if (!waitForPaint(*window.windowChrome().menu())) return nullptr;
        return GTK_WIDGET(window.windowChrome().menu()->gobj());
    };

    // The tabs show: "Show Tabs" keeps its title and is checked.
    ASSERT_TRUE(window.layout().areTabsVisible());
    EXPECT_FALSE(window.windowChrome().menuButton().get_visible()) << "a button covers the page's corner";
    auto* menu = openMenu();
    ASSERT_TRUE(menu);
    auto* showTabs = menuRow(menu, "Show Tabs");
    auto* border = menuRow(menu, "Transparent Border");
    ASSERT_TRUE(showTabs && border);
    EXPECT_TRUE(isChecked(showTabs));
    EXPECT_EQ(isChecked(border), BrowserSettings::shared().storage().boolean("browser.transparentBorder"));
    screenshotDisplay("workspace-menu-tabs-shown");

    // Choosing it hides the tabs; the menu then shows it unchecked, still titled "Show Tabs".
    ASSERT_TRUE(clickMenuItem(*window.windowChrome().menu(), "Show Tabs", [&] { return !window.layout().areTabsVisible(); }));
    menu = openMenu();
    ASSERT_TRUE(menu);
    showTabs = menuRow(menu, "Show Tabs");
    ASSERT_TRUE(showTabs);
    EXPECT_FALSE(isChecked(showTabs));
    screenshotDisplay("workspace-menu-tabs-hidden");

    // Transparent Border follows its setting the same way.
    const bool wasTransparent = BrowserSettings::shared().storage().boolean("browser.transparentBorder");
    border = menuRow(menu, "Transparent Border");
    ASSERT_TRUE(border);
    ASSERT_TRUE(clickMenuItem(*window.windowChrome().menu(), "Transparent Border",
                              [&] { return BrowserSettings::shared().storage().boolean("browser.transparentBorder") != wasTransparent; }));
    menu = openMenu();
    ASSERT_TRUE(menu);
    border = menuRow(menu, "Transparent Border");
    ASSERT_TRUE(border);
    EXPECT_EQ(isChecked(border), !wasTransparent);
    window.windowChrome().menu()->popdown();
    BrowserSettings::shared().setTransparentBorder(wasTransparent);
}

}  // namespace
}  // namespace quenmar::test
