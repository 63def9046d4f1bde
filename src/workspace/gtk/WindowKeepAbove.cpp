/*
 * Asks the X11 window manager to keep a window above the others or to stop doing so. setKeepAbove
 * stores the wish on the GtkWindow and sends it at once if the window is mapped; a map handler,
 * connected once per window, sends the stored wish again at each map.
 */
#include "workspace/gtk/WindowKeepAbove.h"

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

namespace quenmar {
namespace {

constexpr long kRemove = 0, kAdd = 1;
constexpr long kSourceApplication = 1;
constexpr const char* kWantedKey = "quenmar-keep-above";

// Xlib is loaded with GTK's X11 backend but not linked by us: look the one call up where it is needed.
using SendEventFunction = int (*)(Display*, Window, int, long, XEvent*);
SendEventFunction sendEventFunction() {
    // Looked up once per process; a null result is kept too, and sendState then returns false.
    static auto function = reinterpret_cast<SendEventFunction>(dlsym(RTLD_DEFAULT, "XSendEvent"));
    return function;
}

bool sendState(GtkWindow* window, bool above) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
    GdkDisplay* display = gdk_surface_get_display(surface);
    auto send = sendEventFunction();
    if (!send) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_surface_get_xid(surface);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? kAdd : kRemove;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE"));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = kSourceApplication;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    // Sent to the root window, where the window manager listens for these requests, not to the
    // window itself.
    send(xdisplay, gdk_x11_display_get_xrootwindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Xlib buffers requests, so without the flush this one could wait.
    gdk_display_flush(display);
    return true;
}

}  // namespace

bool setKeepAbove(GtkWindow* window, bool above) {
    if (!window) return false;
    // Unset data reads as 0, so off is stored as 1 and on as 2, which keeps off apart from never
    // asked.
    g_object_set_data(G_OBJECT(window), kWantedKey, GINT_TO_POINTER(above ? 2 : 1));
    if (!g_object_get_data(G_OBJECT(window), "quenmar-keep-above-hooked")) {
        g_object_set_data(G_OBJECT(window), "quenmar-keep-above-hooked", GINT_TO_POINTER(1));
        // The window manager reads the state of a window only once it is mapped.
        g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                             const int wanted = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kWantedKey));
                             if (wanted) sendState(GTK_WINDOW(widget), wanted == 2);
                         }),
                         nullptr);
    }
    // The wish is already stored, so false here still leaves the map handler to send it.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
    return sendState(window, above);
}

}  // namespace quenmar
