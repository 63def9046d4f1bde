#pragma once
// Keeps a window above the others. GTK has no call for it; on X11 the window manager is asked through
// _NET_WM_STATE, elsewhere nothing happens.
#include <gtk/gtk.h>

namespace quenmar {

// True when the request went to the window manager. A window that is not mapped yet is asked again when it maps.
bool setKeepAbove(GtkWindow* window, bool above);

}  // namespace quenmar
