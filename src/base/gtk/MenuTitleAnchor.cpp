#include "base/gtk/MenuTitleAnchor.h"

#include <gdk/x11/gdkx.h>

#include <algorithm>

namespace quenmar {
namespace {

GtkPopover* titleMenu(GtkWidget* title) {
    for (GtkWidget* part = gtk_widget_get_first_child(title); part; part = gtk_widget_get_next_sibling(part))
        if (GTK_IS_POPOVER(part)) return GTK_POPOVER(part);
    return nullptr;
}

// The part of the screen GTK places menus in on this monitor.
GdkRectangle menuArea(GdkMonitor* monitor) {
    GdkRectangle area{};
    if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &area);
    else gdk_monitor_get_geometry(monitor, &area);
    return area;
}

}  // namespace

void keepTitleMenuOnScreen(GtkWidget* title) {
    GtkPopover* menu = titleMenu(title);
    GtkNative* native = gtk_widget_get_native(title);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    // Elsewhere a window does not learn its place on the screen, and the menu finds its monitor by the window.
    if (!menu || gtk_widget_get_visible(GTK_WIDGET(menu)) || !surface || !GDK_IS_X11_SURFACE(surface)) return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(title, GTK_WIDGET(native), &bounds)) return;
    double shadowX = 0, shadowY = 0;
    gtk_native_get_surface_transform(native, &shadowX, &shadowY);
    int originX = 0, originY = 0;
    ::Window child = 0;
    Display* xdisplay = GDK_SURFACE_XDISPLAY(surface);
    XTranslateCoordinates(xdisplay, GDK_SURFACE_XID(surface), DefaultRootWindow(xdisplay), 0, 0, &originX, &originY, &child);
    const GdkRectangle onScreen{originX + int(shadowX + bounds.origin.x), originY + int(shadowY + bounds.origin.y),
                                std::max(1, int(bounds.size.width)), std::max(1, int(bounds.size.height))};

    GdkDisplay* display = gdk_surface_get_display(surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        const GdkRectangle area = menuArea(monitor);
        g_object_unref(monitor);
        if (gdk_rectangle_intersect(&onScreen, &area, nullptr)) {
            // On the screen: the menu points at the title itself, as GTK has it.
            gtk_popover_set_pointing_to(menu, nullptr);
            return;
        }
    }
    GdkMonitor* nearest = gdk_display_get_monitor_at_surface(display, surface);
    GdkMonitor* first = nearest ? nullptr : static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    if (!nearest && !first) return;
    const GdkRectangle area = menuArea(nearest ? nearest : first);
    if (first) g_object_unref(first);
    // The title moved the least way into the area, in the title's own coordinates.
    const int x = std::clamp(onScreen.x, area.x, std::max(area.x, area.x + area.width - onScreen.width));
    const int y = std::clamp(onScreen.y, area.y, std::max(area.y, area.y + area.height - onScreen.height));
    const GdkRectangle pointing{x - onScreen.x, y - onScreen.y, onScreen.width, onScreen.height};
    gtk_popover_set_pointing_to(menu, &pointing);
}

}  // namespace quenmar
