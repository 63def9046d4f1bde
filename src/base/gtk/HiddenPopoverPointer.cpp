#include "base/gtk/HiddenPopoverPointer.h"

#include <gtk/gtk.h>

// Exported by GDK 4.8 and used by GTK for these motions, though not in the public headers.
extern "C" void gdk_surface_request_motion(GdkSurface* surface);

namespace quenmar {
namespace {

// Runs before GTK handles each event of any surface.
gboolean hiddenPopoverEventSeen(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2) return TRUE;
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (!event || gdk_event_get_event_type(event) != GDK_MOTION_NOTIFY) return TRUE;
    GtkNative* native = gtk_native_get_for_surface(gdk_event_get_surface(event));
    if (!native || !GTK_IS_POPOVER(native) || gtk_widget_get_mapped(GTK_WIDGET(native))) return TRUE;
    // The pointer is on what the popover opened from: a window, or the popover holding a row menu.
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(native));
    GtkNative* from = parent ? gtk_widget_get_native(parent) : nullptr;
    GdkSurface* surface = from ? gtk_native_get_surface(from) : nullptr;
    if (!surface) return TRUE;
    gdk_surface_request_motion(surface);
    if (GdkFrameClock* clock = gdk_surface_get_frame_clock(surface)) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
    return TRUE;
}

}  // namespace

void repickPointerAfterHiddenPopovers() {
    static const bool installed = [] {
        g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, hiddenPopoverEventSeen, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace quenmar
