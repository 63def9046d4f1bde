#include "extensions/engine/gtk/ScreenRoom.h"

#include <gdk/x11/gdkx.h>

namespace quenmar {

std::optional<ScreenRoom> screenRoomAround(Gtk::Widget& widget, const Gdk::Rectangle& rect) {
    auto* native = gtk_widget_get_native(widget.gobj());
    if (!native || !gtk_widget_get_mapped(widget.gobj())) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface) return std::nullopt;
    double x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(widget.gobj(), GTK_WIDGET(native), rect.get_x(), rect.get_y(), &x, &y)) return std::nullopt;
    // Widget coordinates start inside the window's shadow.
    double shadowX = 0, shadowY = 0;
    gtk_native_get_surface_transform(native, &shadowX, &shadowY);
    y += shadowY;
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    int originY = 0;
    if (GDK_IS_X11_SURFACE(surface)) {
        // Where the window is on the screen, and the part of the screen that panels leave free.
        int originX = 0;
        ::Window child = 0;
        XTranslateCoordinates(GDK_SURFACE_XDISPLAY(surface), GDK_SURFACE_XID(surface), DefaultRootWindow(GDK_SURFACE_XDISPLAY(surface)), 0, 0,
                              &originX, &originY, &child);
        gdk_x11_monitor_get_workarea(monitor, &area);
    } else {
        // Elsewhere a window does not learn its place: count from the window's own edges.
        gdk_monitor_get_geometry(monitor, &area);
        area.y = 0;
        area.height = gtk_widget_get_height(GTK_WIDGET(native)) + static_cast<int>(2 * shadowY);
    }
    const int top = originY + static_cast<int>(y);
    const int bottom = top + rect.get_height();
    return ScreenRoom{top - area.y, area.y + area.height - bottom, area.width};
}

}  // namespace quenmar
