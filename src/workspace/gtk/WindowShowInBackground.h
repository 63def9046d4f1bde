#pragma once
// Shows a window without taking the keyboard from the window the person is using. GTK has no call for it;
// on X11 the window manager is told that no user action asked for it (a user time of 0), elsewhere the
// window is only shown, which does not ask for focus.
#include <gtk/gtk.h>

namespace quenmar {

void showWindowInBackground(GtkWindow* window);

}  // namespace quenmar
