#include "web/gtk/PageMenuPointer.h"

#include <gtk/gtk.h>

// Exported by GDK 4.8 and used by GTK for these motions, though not in the public headers.
extern "C" void gdk_surface_request_motion(GdkSurface* surface);

namespace quenmar {
namespace {

// On the window: the page menu that closed last, while it may still be the window's pointer target.
constexpr const char* kClosedPageMenu = "quenmar-closed-page-menu";

void forgetClosedPageMenu(GtkWidget* window) { g_object_set_data(G_OBJECT(window), kClosedPageMenu, nullptr); }

void rememberClosedPageMenu(GtkWidget* window, GtkWidget* menu) {
    auto* ref = g_new0(GWeakRef, 1);
    g_weak_ref_init(ref, menu);
    g_object_set_data_full(G_OBJECT(window), kClosedPageMenu, ref, +[](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
    });
}

// The surface of the window the menu came from, when the pointer is on it and on no popup above it: a
// motion made up there lands where a real one would.
GdkSurface* windowSurfaceUnderPointer(GtkWidget* menu, GdkEvent* event) {
    GtkWidget* parent = gtk_widget_get_parent(menu);
    GtkNative* from = parent ? gtk_widget_get_native(parent) : nullptr;
    GdkSurface* surface = from ? gtk_native_get_surface(from) : nullptr;
    GdkDevice* device = gdk_event_get_device(event);
    if (!surface || !device) return nullptr;
    return gdk_device_get_surface_at_position(device, nullptr, nullptr) == surface ? surface : nullptr;
}

// Runs before GTK handles each event of any surface.
gboolean pageMenuPointerEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2) return TRUE;
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event || gdk_event_get_event_type(event) != GDK_MOTION_NOTIFY) return TRUE;
    GtkNative* native = gtk_native_get_for_surface(gdk_event_get_surface(event));
    auto* window = native ? GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(native))) : nullptr;
    auto* ref = window ? static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kClosedPageMenu)) : nullptr;
    if (!ref) return TRUE;
    auto* menu = static_cast<GtkWidget*>(g_weak_ref_get(ref));
    if (!menu || gtk_widget_get_mapped(menu)) {
        forgetClosedPageMenu(window);
    } else if (GTK_WIDGET(native) != menu) {
        // A person moved the pointer: GTK picks the target from that motion. A made-up one may still be
        // followed by GTK aiming at the hidden menu again (its surface's late crossing events).
        if (gdk_event_get_time(event) != GDK_CURRENT_TIME) forgetClosedPageMenu(window);
    } else if (GdkSurface* surface = windowSurfaceUnderPointer(menu, event)) {
        gdk_surface_request_motion(surface);
        if (GdkFrameClock* clock = gdk_surface_get_frame_clock(surface)) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
    }
    if (menu) g_object_unref(menu);
    return TRUE;
}

// WebKit makes a menu for each opening; the one that just closed is the hidden one still with a surface.
void pageMenuDismissed(WebKitWebView* view, gpointer) {
    auto* window = GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(view)));
    if (!window) return;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child) && !gtk_widget_get_mapped(child) && gtk_widget_get_realized(child)) rememberClosedPageMenu(window, child);
}

}  // namespace

void repickPointerAfterPageMenus(WebKitWebView* view) {
    static const bool installed = [] {
        g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, pageMenuPointerEvent, nullptr, nullptr);
        return true;
    }();
    (void)installed;
    g_signal_connect(view, "context-menu-dismissed", G_CALLBACK(pageMenuDismissed), nullptr);
}

}  // namespace quenmar
