/*
 * Realizes the window first so that its surface exists, and sets the X11 user time before the
 * window is made visible.
 */
#include "workspace/gtk/WindowShowInBackground.h"

#include <gdk/x11/gdkx.h>

namespace quenmar {

void showWindowInBackground(GtkWindow* window) {
    if (!window) return;
    gtk_widget_realize(GTK_WIDGET(window));
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window)); surface && GDK_IS_X11_SURFACE(surface))
        gdk_x11_surface_set_user_time(surface, 0);
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
}

}  // namespace quenmar
